/*
 * Tests the page code behind the Kerberos alert. Name helpers derive the SPN, principal and
 * account from a reported KerberosIssue. KerberosCommands and BuildKerberos turn the issue's State
 * into command lines and fix steps, and RenderKerberos writes the resulting view model as escaped
 * HTML. Every test builds its context through MakeCtx, which fixes the clock, the English texts,
 * the recheck feature and whether the load balancer has its own issue; most tests start from the
 * fully filled Issue. A global environment sets the zone to UTC before any test, so the formatted
 * times are predictable.
 */
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "app/snapshot.h"
#include "model/kerberos.h"
#include "model/session.h"
#include "pages/ctx.h"
#include "pages/kerberos.h"
#include "pages/markup.h"
#include "support/file_access.h"

namespace tarvolin::pages {
namespace {

// Date-time texts in UTC.
class UTCZone : public ::testing::Environment {
 public:
  // Sets TZ to UTC and reloads the zone, so formatted times such as 2024-03-07 14:03:09 match the
  // UTC values noted below.
  void SetUp() override {
    testing::SetEnv("TZ", "UTC0");
    testing::ReloadTimeZone();
  }
};
// Registered during static initialisation, so gtest runs this SetUp before the first test; gtest
// takes ownership of the environment.
const auto* const kZone = ::testing::AddGlobalTestEnvironment(new UTCZone);

// 2024-03-07 14:03:09 UTC and 30 s later.
constexpr int64_t kCheckedMs = 1709820189000;
constexpr int64_t kReportedMs = 1709820219000;

// Suffix shared by every expected ktpass command after its -mapuser argument.
const std::string kKtpassTail =
    " -crypto AES256-SHA1 -ptype KRB5_NT_PRINCIPAL -pass * -out http.keytab";
// Completes the dsquery filter after the SPN with the wildcard, the closing parenthesis and quote,
// and the attributes to list.
const std::string kDsqueryTail =
    "*)\" -attr distinguishedName userPrincipalName msDS-KeyVersionNumber";

// The context's clock is the reported time, with English texts and a connected, unlocked snapshot
// that has a summary. recheck adds the Kerberos recheck feature that shows the Check again button.
// lbIssue gives the load balancer a kinit_failed issue, which is what makes node alerts say to fix
// the balancer first.
Ctx MakeCtx(bool recheck = true, bool lbIssue = false) {
  app::Snapshot s;
  s.Now = TimePoint(std::chrono::milliseconds(kReportedMs));
  s.Settings.Language = "en";
  s.Locked = false;
  s.Connected = true;
  if (recheck) s.Features.Edit().insert(std::string(model::kFeatureKerberosRecheck));
  s.HasSummary = true;
  if (lbIssue) s.Summary.Edit().LoadBalancer.Kerberos = model::KerberosIssue{.State = "kinit_failed"};
  return NewCtx(std::move(s));
}

// The English text of a key that must exist.
std::string En(const Ctx& ctx, std::string_view key) {
  EXPECT_TRUE(ctx.T.Has(key)) << key;
  return ctx.T.T(key);
}

// A fully reported issue: key versions 3 and 4 in the keytab against 5 in Active Directory, with
// Detail padded by spaces and a newline so trimming can be checked.
model::KerberosIssue Issue(std::string_view state) {
  return model::KerberosIssue{
      .State = std::string(state),
      .Principal = "HTTP/proxy.example.com@EXAMPLE.COM",
      .SPN = "HTTP/proxy.example.com",
      .Keytab = "/etc/squid/http.keytab",
      .KeytabKvnos = {3, 4},
      .KDCKvno = 5,
      .Account = "svc-proxy@EXAMPLE.COM",
      .MachineAccount = "PROXY01$",
      .Detail = "  kinit: Preauthentication failed\n",
      .CheckedAtMs = kCheckedMs,
      .ReportedAtMs = kReportedMs,
  };
}

// Each name is trimmed, a whitespace-only name counts as missing, and a missing name becomes its
// angle-bracket placeholder. The SPN falls back to the principal cut at its last '@'. The kinit
// account prefers MachineAccount, else Account cut the same way. No cut happens when '@' is the
// first character, so "@EXAMPLE.COM" stays whole.
TEST(KerberosNamesTest, DerivesTrimmedNamesOrPlaceholders) {
  struct Case {
    std::string_view name;
    model::KerberosIssue issue;
    std::string spn, principal, kinit;
  };
  const Case cases[] = {
      {"reported values, trimmed",
       {.Principal = " HTTP/p.example.com@EXAMPLE.COM ", .SPN = "\tHTTP/p.example.com ",
        .Account = "svc@EXAMPLE.COM", .MachineAccount = " PROXY01$ "},
       "HTTP/p.example.com", "HTTP/p.example.com@EXAMPLE.COM", "PROXY01$"},
      {"service name from the principal, account cut before its realm",
       {.Principal = "HTTP/p.example.com@EXAMPLE.COM", .Account = " svc@EXAMPLE.COM "},
       "HTTP/p.example.com", "HTTP/p.example.com@EXAMPLE.COM", "svc"},
      {"cut at the last @ only",
       {.Principal = "a@b@REALM", .Account = "x@y@REALM"}, "a@b", "a@b@REALM", "x@y"},
      {"@ first keeps the whole name",
       {.Principal = "@EXAMPLE.COM", .Account = "@EXAMPLE.COM"},
       "@EXAMPLE.COM", "@EXAMPLE.COM", "@EXAMPLE.COM"},
      {"names without realm stay whole",
       {.Principal = "HTTP/p", .Account = "svc"}, "HTTP/p", "HTTP/p", "svc"},
      {"nothing reported", {.SPN = "  ", .Account = " "},
       "<SPN>", "<principal>", "<proxy account>"},
  };
  const Ctx ctx = MakeCtx();
  for (const Case& c : cases) {
    EXPECT_EQ(kerberosSPN(c.issue, ctx), c.spn) << c.name;
    EXPECT_EQ(kerberosPrincipal(c.issue, ctx), c.principal) << c.name;
    EXPECT_EQ(kinitAccount(c.issue, ctx), c.kinit) << c.name;
  }
}

TEST(KerberosNamesTest, JoinIntsWritesDecimalsSeparatedByCommaSpace) {
  struct Case {
    std::vector<int> in;
    std::string want;
  };
  // Empty input gives an empty string, and negatives keep their sign.
  const Case cases[] = {{{}, ""}, {{7}, "7"}, {{3, 4, -1, 12345}, "3, 4, -1, 12345"}};
  for (const Case& c : cases) EXPECT_EQ(joinInts(c.in), c.want) << c.want;
}

TEST(KerberosNamesTest, KtpassCommandMapsThePrincipalOnTheGivenAccount) {
  const Ctx ctx = MakeCtx();
  model::KerberosIssue issue = Issue("kinit_failed");
  // The account is used as given after <DOMAIN>\, even when it is itself a placeholder; a blank
  // principal becomes <principal>.
  EXPECT_EQ(ktpassCommand(issue, "PROXY01$", ctx),
            "ktpass -princ HTTP/proxy.example.com@EXAMPLE.COM -mapuser <DOMAIN>\\PROXY01$" +
                kKtpassTail);
  issue.Principal = " ";
  EXPECT_EQ(ktpassCommand(issue, "<account found in step 1>", ctx),
            "ktpass -princ <principal> -mapuser <DOMAIN>\\<account found in step 1>" + kKtpassTail);
}

TEST(KerberosCommandsTest, CommandLinesFollowTheState) {
  // Copies the full Issue for a state and applies one edit to it; same leaves the copy unchanged.
  auto with = [](std::string_view state, auto edit) {
    model::KerberosIssue issue = Issue(state);
    edit(issue);
    return issue;
  };
  auto same = [](model::KerberosIssue&) {};
  struct Case {
    std::string_view name;
    model::KerberosIssue issue;
    std::vector<std::string> want;
  };
  // kinit_failed gives one ktpass, mapping the machine account or, without one, the test account
  // cut before its realm. spn_not_registered gives setspn -S and klist purge, with <proxy account>
  // when there is no machine account even though Account is set. spn_other_account gives five
  // commands, and its ktpass maps the owner found in step 1. Any other state, including an empty
  // one, gives none.
  const Case cases[] = {
      {"kinit failed uses the machine account",
       Issue("kinit_failed"),
       {"ktpass -princ HTTP/proxy.example.com@EXAMPLE.COM -mapuser <DOMAIN>\\PROXY01$" +
        kKtpassTail}},
      {"kinit failed without machine account uses the test account",
       with("kinit_failed", [](model::KerberosIssue& i) { i.MachineAccount.clear(); }),
       {"ktpass -princ HTTP/proxy.example.com@EXAMPLE.COM -mapuser <DOMAIN>\\svc-proxy" +
        kKtpassTail}},
      {"SPN not registered",
       Issue("spn_not_registered"),
       {"setspn -S HTTP/proxy.example.com PROXY01$", "klist purge"}},
      {"SPN not registered without machine account",
       with("spn_not_registered",
            [](model::KerberosIssue& i) {
              // A blank machine account and no SPN: the SPN comes from the principal instead.
              i.MachineAccount = "  ";
              i.SPN.clear();
            }),
       {"setspn -S HTTP/proxy.example.com <proxy account>", "klist purge"}},
      {"SPN on another account",
       Issue("spn_other_account"),
       {"setspn -Q HTTP/proxy.example.com", "setspn -X",
        "dsquery * domainroot -filter \"(userPrincipalName=HTTP/proxy.example.com" + kDsqueryTail,
        "ktpass -princ HTTP/proxy.example.com@EXAMPLE.COM -mapuser "
        "<DOMAIN>\\<account found in step 1>" + kKtpassTail,
        "klist purge"}},
      {"unknown state", with("keytab_missing", same), {}},
      {"empty state", with("", same), {}},
  };
  const Ctx ctx = MakeCtx();
  for (const Case& c : cases) EXPECT_EQ(KerberosCommands(c.issue, ctx), c.want) << c.name;
}

// Reported names reach the pasted commands only as plain names: anything
// that could end a quoted argument, chain a command or read as an option
// becomes the placeholder.
TEST(KerberosCommandsTest, ReportedNamesThatAreNotPlainNamesBecomePlaceholders) {
  const Ctx ctx = MakeCtx();
  model::KerberosIssue other = Issue("spn_other_account");
  other.SPN = "HTTP/x\" & net user evil /add & \"";
  other.Principal = "HTTP/x@R|calc";
  // The SPN with quotes and & becomes <SPN> in each command that uses it, and the principal with
  // '|' becomes <principal>. setspn -X uses neither and is unchanged.
  const std::vector<std::string> otherCmds = KerberosCommands(other, ctx);
  ASSERT_EQ(otherCmds.size(), 5u);
  EXPECT_EQ(otherCmds[0], "setspn -Q <SPN>");
  EXPECT_EQ(otherCmds[2], "dsquery * domainroot -filter \"(userPrincipalName=<SPN>" + kDsqueryTail);
  EXPECT_EQ(otherCmds[3],
            "ktpass -princ <principal> -mapuser <DOMAIN>\\<account found in step 1>" + kKtpassTail);

  model::KerberosIssue notRegistered = Issue("spn_not_registered");
  // A leading '-' reads as an option and % starts a variable, so both names are replaced.
  notRegistered.MachineAccount = "-D";
  notRegistered.SPN = "HTTP/%COMSPEC%";
  EXPECT_EQ(KerberosCommands(notRegistered, ctx),
            (std::vector<std::string>{"setspn -S <SPN> <proxy account>", "klist purge"}));

  model::KerberosIssue kinit = Issue("kinit_failed");
  // A machine account with spaces and & is replaced by <proxy account>; the test account is not
  // tried instead.
  kinit.MachineAccount = "PROXY01$ & del C:\\x";
  EXPECT_EQ(KerberosCommands(kinit, ctx),
            (std::vector<std::string>{
                "ktpass -princ HTTP/proxy.example.com@EXAMPLE.COM -mapuser <DOMAIN>\\<proxy account>" +
                kKtpassTail}));
  // The display names keep what was reported.
  EXPECT_EQ(kinitAccount(kinit, ctx), "PROXY01$ & del C:\\x");
  EXPECT_EQ(kerberosSPN(other, ctx), other.SPN);
}

// Each expected KerberosStep holds the step text, its commands and a note, with an empty list or
// string where none applies.
TEST(BuildKerberosTest, StepsFollowTheKind) {
  const Ctx ctx = MakeCtx();
  auto T = [&](std::string_view key) { return En(ctx, key); };
  const std::string ktpassMachine =
      "ktpass -princ HTTP/proxy.example.com@EXAMPLE.COM -mapuser <DOMAIN>\\PROXY01$" + kKtpassTail;
  const std::string ktpassOwner =
      "ktpass -princ HTTP/proxy.example.com@EXAMPLE.COM -mapuser "
      "<DOMAIN>\\<account found in step 1>" + kKtpassTail;
  // The import step has no command. It appears for spn_other_account and kinit_failed but not for
  // spn_not_registered.
  const KerberosStep importLB{T("krb.step.import_lb"), {}, ""};
  model::KerberosIssue noMachine = Issue("spn_not_registered");
  noMachine.MachineAccount.clear();

  struct Case {
    std::string_view name;
    model::KerberosIssue issue;
    std::vector<KerberosStep> want;
  };
  // spn_other_account yields five steps. spn_not_registered yields two, with the no_machine note
  // once the account is a placeholder. kinit_failed yields three, the first being a sentence
  // naming the account with no command. State is matched case-sensitively, so KINIT_FAILED counts
  // as unknown and gets only the import step.
  const Case cases[] = {
      {"SPN on another account",
       Issue("spn_other_account"),
       {{T("krb.step.find_owner"), {"setspn -Q HTTP/proxy.example.com", "setspn -X"}, ""},
        {T("krb.step.check_upn"),
         {"dsquery * domainroot -filter \"(userPrincipalName=HTTP/proxy.example.com" +
          kDsqueryTail},
         T("krb.note.check_upn")},
        {T("krb.step.ktpass"), {ktpassOwner}, T("krb.note.ktpass")},
        importLB,
        {T("krb.step.purge_tickets"), {"klist purge"}, ""}}},
      {"SPN not registered",
       Issue("spn_not_registered"),
       {{T("krb.step.register_spn_dc"), {"setspn -S HTTP/proxy.example.com PROXY01$"}, ""},
        {T("krb.step.purge_tickets"), {"klist purge"}, ""}}},
      {"SPN not registered without machine account notes the placeholder",
       noMachine,
       {{T("krb.step.register_spn_dc"), {"setspn -S HTTP/proxy.example.com <proxy account>"},
         T("krb.note.no_machine")},
        {T("krb.step.purge_tickets"), {"klist purge"}, ""}}},
      {"kinit failed",
       Issue("kinit_failed"),
       {{"Check in Active Directory that the account PROXY01$ exists, is enabled, and that its "
         "password has not expired.",
         {},
         ""},
        {T("krb.step.ktpass"), {ktpassMachine}, T("krb.note.ktpass")},
        importLB}},
      {"unknown state", Issue("KINIT_FAILED"), {importLB}},
  };
  for (const Case& c : cases) {
    const std::optional<KerberosVM> vm = BuildKerberos(c.issue, ctx);
    // Any present issue gives a view model, whatever its state.
    ASSERT_TRUE(vm) << c.name;
    EXPECT_EQ(vm->Steps, c.want) << c.name;
  }
}

TEST(BuildKerberosTest, NoIssueGivesNoAlert) {
  const Ctx ctx = MakeCtx(true, true);
  // Without an issue, none of the three builders returns a model, even though this context's load
  // balancer has an issue.
  EXPECT_FALSE(BuildKerberos(std::nullopt, ctx));
  EXPECT_FALSE(BuildNodeKerberos(std::nullopt, ctx));
  EXPECT_FALSE(BuildLBKerberos(std::nullopt, ctx));
}

TEST(BuildKerberosTest, FillsFactsTextsAndTimes) {
  const Ctx ctx = MakeCtx();
  model::KerberosIssue issue = Issue("spn_other_account");
  issue.HelperError = " gss_accept_sec_context() failed \n";
  // One minute before the check, so HelperErrorAt reads 14:02:09.
  issue.HelperErrorAtMs = kCheckedMs - 60000;
  const std::optional<KerberosVM> vm = BuildKerberos(issue, ctx);
  ASSERT_TRUE(vm);
  EXPECT_EQ(vm->State, "spn_other_account");
  EXPECT_EQ(vm->Title, "Service principal name held by another account");
  EXPECT_EQ(vm->Explain, En(ctx, "krb.explain.spn_other_account"));
  // The plain builder leaves Subtitle, NodeCopy and LBFirst empty.
  EXPECT_EQ(vm->Subtitle, "");
  EXPECT_EQ(vm->NodeCopy, "");
  EXPECT_EQ(vm->LBFirst, "");
  // The six fact rows come in this fixed order, and none is flagged missing. KeytabKvnos {3, 4} is
  // shown through joinInts as "3, 4".
  const std::vector<DetailRow> rows = {
      {"Service principal name", {"HTTP/proxy.example.com", false}},
      {"Keytab", {"/etc/squid/http.keytab", false}},
      {"Key versions in the keytab", {"3, 4", false}},
      {"Key version in Active Directory", {"5", false}},
      {"Test account", {"svc-proxy@EXAMPLE.COM", false}},
      {"Proxy machine account", {"PROXY01$", false}},
  };
  EXPECT_EQ(vm->Rows, rows);
  // Detail and HelperError lose their surrounding spaces and newline.
  EXPECT_EQ(vm->Detail, "kinit: Preauthentication failed");
  EXPECT_EQ(vm->HelperError, "gss_accept_sec_context() failed");
  EXPECT_EQ(vm->HelperErrorAt, "2024-03-07 14:02:09");
  // Both times are in the UTC zone set above; the reported time is 30 s after the check.
  EXPECT_EQ(vm->Checked, "Checked 2024-03-07 14:03:09, reported 2024-03-07 14:03:39");
  // True because MakeCtx added the recheck feature.
  EXPECT_TRUE(vm->Recheck);
}

TEST(BuildKerberosTest, MissingFactsAreNotAvailable) {
  // Without the recheck feature, and with almost nothing reported.
  const Ctx ctx = MakeCtx(false);
  model::KerberosIssue issue{.State = "something_new",
                             .Keytab = " ",
                             .KDCKvno = 0,
                             .Detail = " \n",
                             .HelperErrorAtMs = kCheckedMs};
  const std::optional<KerberosVM> vm = BuildKerberos(issue, ctx);
  ASSERT_TRUE(vm);
  EXPECT_EQ(vm->State, "something_new");
  EXPECT_EQ(vm->Title, "Kerberos authentication problem");
  EXPECT_EQ(vm->Explain, En(ctx, "krb.explain.unknown"));
  // The flag marks a value as missing. The SPN row shows its placeholder unflagged, and a KDCKvno
  // of 0 reads "unknown", flagged. Blank or empty facts read "not available".
  const Val na{"not available", true};
  const std::vector<DetailRow> rows = {
      {"Service principal name", {"<SPN>", false}},
      {"Keytab", na},
      {"Key versions in the keytab", na},
      {"Key version in Active Directory", {"unknown", true}},
      {"Test account", na},
      {"Proxy machine account", na},
  };
  EXPECT_EQ(vm->Rows, rows);
  EXPECT_EQ(vm->Detail, "");
  EXPECT_EQ(vm->HelperError, "");
  EXPECT_EQ(vm->HelperErrorAt, "") << "no time without a helper error";
  // Zero check and report times are shown as an em dash.
  EXPECT_EQ(vm->Checked, "Checked \u2014, reported \u2014");
  EXPECT_FALSE(vm->Recheck);

  // A helper error whose time is zero still gets no time text.
  issue.HelperError = "boom";
  issue.HelperErrorAtMs = 0;
  EXPECT_EQ(BuildKerberos(issue, ctx)->HelperErrorAt, "");
}

// Node alerts always carry node_copy, and add lb_first only when the context's load balancer has
// its own Kerberos issue. The balancer alert gets the subtitle and neither note.
TEST(BuildKerberosTest, NodeAndLoadBalancerVariantsAddTheirNotes) {
  const model::KerberosIssue issue = Issue("kinit_failed");
  const Ctx lbFine = MakeCtx(true, false);
  const Ctx lbBroken = MakeCtx(true, true);

  const std::optional<KerberosVM> node = BuildNodeKerberos(issue, lbFine);
  ASSERT_TRUE(node);
  EXPECT_EQ(node->NodeCopy, En(lbFine, "krb.node_copy"));
  EXPECT_EQ(node->LBFirst, "");
  EXPECT_EQ(node->Subtitle, "");

  const std::optional<KerberosVM> nodeFirst = BuildNodeKerberos(issue, lbBroken);
  ASSERT_TRUE(nodeFirst);
  EXPECT_EQ(nodeFirst->LBFirst, En(lbBroken, "krb.lb_first"));
  EXPECT_EQ(nodeFirst->NodeCopy, En(lbBroken, "krb.node_copy"));

  const std::optional<KerberosVM> lb = BuildLBKerberos(issue, lbBroken);
  ASSERT_TRUE(lb);
  EXPECT_EQ(lb->Subtitle, "Cluster keytab on the load balancer");
  EXPECT_EQ(lb->NodeCopy, "");
  EXPECT_EQ(lb->LBFirst, "");
}

// Nothing checked, or a balancer issue without LBChecked, gives info. A balancer checked and fine
// with no failures gives ok, a balancer still failing gives error, and failed node requests with
// the balancer fine give warn. The text puts the balancer outcome first, then each failed node,
// then the count of nodes asked. That count includes only Requested entries: two here. Node names
// are copied as given, markup included.
TEST(KerberosRecheckMessageTest, LevelAndTextFollowWhatWasChecked) {
  const Ctx ctx = MakeCtx();
  const std::string lbOk = En(ctx, "krb.recheck_lb_ok");
  const std::string lbStill = En(ctx, "krb.recheck_lb_still");
  const model::KerberosNodeRecheck asked{.ID = 1, .Name = "px1", .Requested = true};
  const model::KerberosNodeRecheck failed{
      .ID = 2, .Name = "px2", .Requested = false, .Error = "timeout"};
  const model::KerberosNodeRecheck failed3{
      .ID = 3, .Name = "<b>px3</b>", .Requested = false, .Error = "refused"};
  const std::string failedText = "px2 could not be asked to check again: timeout.";
  struct Case {
    std::string_view name;
    model::KerberosRecheck r;
    KerberosNotice want;
  };
  const Case cases[] = {
      {"nothing checked", {}, {"info", En(ctx, "krb.recheck_none")}},
      {"issue present but balancer not checked", {.LoadBalancer = Issue("x")},
       {"info", En(ctx, "krb.recheck_none")}},
      {"balancer fixed", {.LBChecked = true}, {"ok", lbOk}},
      {"balancer still failing and a node not asked",
       {.LBChecked = true, .LoadBalancer = Issue("kinit_failed"), .Nodes = {failed}},
       {"error", lbStill + " " + failedText}},
      {"nodes asked are counted after the failures",
       {.LBChecked = true, .Nodes = {asked, failed, asked, failed3}},
       {"warn", lbOk + " " + failedText + " <b>px3</b> could not be asked to check again: refused. " +
                    "Nodes asked to check again: 2. Their state updates within a few seconds."}},
      {"only nodes asked", {.Nodes = {asked}},
       {"ok", "Nodes asked to check again: 1. Their state updates within a few seconds."}},
  };
  for (const Case& c : cases) EXPECT_EQ(KerberosRecheckMessage(ctx.T, c.r), c.want) << c.name;
}

// Counts non-overlapping occurrences by resuming the search just past each match.
size_t Count(std::string_view hay, std::string_view needle) {
  size_t n = 0;
  for (size_t pos = hay.find(needle); pos != std::string_view::npos;
       pos = hay.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

TEST(RenderKerberosTest, NoAlertRendersNothing) {
  // With no model, rendering succeeds with empty output.
  const Result<Trusted> html = RenderKerberos(MakeCtx(), std::nullopt);
  ASSERT_TRUE(html) << html.error().message();
  EXPECT_TRUE(html->empty());
}

TEST(RenderKerberosTest, EscapesReportedTextsAndWritesTheBlockStructure) {
  const Ctx ctx = MakeCtx(true, true);
  // Every reported text is a hostile string, so escaping can be checked wherever it lands.
  const std::string hostile = "<img src=x onerror=alert(1)>";
  model::KerberosIssue issue = Issue("spn_other_account");
  // The quote makes this SPN a placeholder in the commands, but it is still shown, escaped, among
  // the facts.
  issue.SPN = "HTTP/\"proxy\"'s";
  issue.Account = hostile;
  issue.MachineAccount = hostile;
  issue.Detail = "</pre>" + hostile;
  issue.HelperError = hostile;
  issue.HelperErrorAtMs = kCheckedMs;
  const Result<Trusted> rendered = RenderKerberos(ctx, BuildNodeKerberos(issue, ctx));
  ASSERT_TRUE(rendered) << rendered.error().message();
  const std::string& html = rendered->str();

  EXPECT_EQ(html.find("<img"), std::string::npos) << html;
  EXPECT_EQ(html.find("\"proxy\""), std::string::npos);
  EXPECT_NE(html.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
  // Double quotes become &quot; and apostrophes become &#39;.
  EXPECT_NE(html.find("HTTP/&quot;proxy&quot;&#39;s"), std::string::npos);
  EXPECT_EQ(Count(html, "&lt;img src=x onerror=alert(1)&gt;"), 4u)
      << "account, machine account, detail and helper error";

  // Order and structure of the block.
  auto esc = [&](std::string_view key) {
    std::string out;
    AppendEscaped(out, En(ctx, key));
    return out;
  };
  const std::vector<std::string> inOrder = {
      "<div class=\"krb-alert\" role=\"alert\">",
      "<div class=\"krb-copy\">" + esc("krb.node_copy") + "</div>",
      "<div class=\"krb-lbfirst\">" + esc("krb.lb_first") + "</div>",
      "<h3><i class=\"fa fa-key\" aria-hidden=\"true\"></i> "
      "Service principal name held by another account</h3>",
      "<p>" + esc("krb.explain.spn_other_account") + "</p>",
      "<dl class=\"krb-facts\"><dt>Service principal name</dt><dd class=\"mono\">",
      "<dt>Key version in Active Directory</dt><dd class=\"mono\">5</dd>",
      "<h4>Check output</h4><pre class=\"krb-raw\">&lt;/pre&gt;&lt;img",
      "<h4>Last Kerberos helper error <span class=\"muted\">(2024-03-07 14:03:09)</span></h4>"
      "<pre class=\"krb-raw\">&lt;img",
      "<h4>How to fix it</h4><ol class=\"krb-steps\"><li><div>" +
          esc("krb.step.find_owner") + "</div>",
      "<code class=\"krb-cmd mono\" title=\"Click to select the whole command, then copy it\">"
      "setspn -Q &lt;SPN&gt;</code>",
      "<div class=\"krb-note\">" + esc("krb.note.check_upn") + "</div>",
      "<div class=\"krb-checked\"><span>Checked 2024-03-07 14:03:09, reported 2024-03-07 "
      "14:03:39</span>",
      "<button type=\"button\" class=\"btn small krb-recheck\" title=\"" +
          esc("krb.recheck_hint") + "\" data-act=\"hcRecheckKerberos\">"
          "<i class=\"fa fa-sync-alt\" aria-hidden=\"true\"></i> Check again now</button>"
          "</div></div>",
  };
  // Each part is searched for after the end of the previous match, so the parts must appear in
  // this order; the final check shows that nothing follows the checked line.
  size_t at = 0;
  for (const std::string& part : inOrder) {
    const size_t found = html.find(part, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << part << "\n" << html;
    at = found + part.size();
  }
  EXPECT_EQ(at, html.size()) << "the block ends with the checked line";
  // Five steps for spn_other_account, five commands across them (two in the first step, none in
  // the import step), and six fact rows.
  EXPECT_EQ(Count(html, "<li>"), 5u);
  EXPECT_EQ(Count(html, "class=\"krb-cmd mono\""), 5u);
  EXPECT_EQ(Count(html, "<dt>"), 6u);
  EXPECT_EQ(html.find("krb-sub"), std::string::npos) << "no subtitle on a node";
}

TEST(RenderKerberosTest, OptionalPartsAppearOnlyWhenSet) {
  // With recheck off and no Detail or helper error, only the balancer subtitle and the
  // missing-value classes appear: no node notes, raw output or button.
  const Ctx ctx = MakeCtx(false);
  model::KerberosIssue issue{.State = "kinit_failed", .KDCKvno = 0};
  const Result<Trusted> rendered = RenderKerberos(ctx, BuildLBKerberos(issue, ctx));
  ASSERT_TRUE(rendered) << rendered.error().message();
  const std::string& html = rendered->str();
  EXPECT_NE(html.find("<div class=\"krb-sub\">Cluster keytab on the load balancer</div>"),
            std::string::npos);
  EXPECT_NE(html.find("<dd class=\"mono na\">unknown</dd>"), std::string::npos) << html;
  EXPECT_NE(html.find("<dt>Keytab</dt><dd class=\"mono na\">not available</dd>"),
            std::string::npos);
  for (std::string_view absent : {"krb-copy", "krb-lbfirst", "krb-raw", "<button"}) {
    EXPECT_EQ(html.find(absent), std::string::npos) << absent;
  }
  // kinit_failed has three steps.
  EXPECT_EQ(Count(html, "<li>"), 3u);
}

}  // namespace
}  // namespace tarvolin::pages
