/*
 * Turns a reported Kerberos issue into an alert view model and its markup. KindOf maps the state
 * to one of three known kinds or "unknown", and that kind picks the title, the explanation and the
 * steps. KerberosCommands builds the command lines for the state. Steps wraps them in text and
 * notes, checks that it got the command count each kind expects, and otherwise falls back to the
 * import step alone. Names enter commands only in their plain-name form, while display texts use
 * trimmed values or placeholders. KerberosRecheckMessage turns a recheck reply into a notice on
 * its own.
 */
#include "pages/kerberos.h"

#include <utility>

#include "app/snapshot.h"
#include "model/session.h"
#include "model/text_fold.h"
#include "model/wire_time.h"

namespace tarvolin::pages {
namespace {

// Translation keys whose text replaces a name that is missing or not plain.
constexpr std::string_view kPhDomain = "krb.ph.domain";
constexpr std::string_view kPhOwnerAccount = "krb.ph.owner_account";
constexpr std::string_view kPhPrincipal = "krb.ph.principal";
constexpr std::string_view kPhProxyAccount = "krb.ph.proxy_account";
constexpr std::string_view kPhSPN = "krb.ph.spn";

// Every ktpass command ends with these same options, whatever principal and account it maps.
constexpr std::string_view kKtpassTail =
    " -crypto AES256-SHA1 -ptype KRB5_NT_PRINCIPAL -pass * -out http.keytab";

// True when a reported name may stand in a command line as it is: letters,
// digits and . _ - / @ $ :, not starting with "-" (it would read as an
// option). Quotes, spaces, %, &, |, <, >, ^, parentheses, * and backslashes
// could end a quoted argument, chain a command or widen the LDAP filter.
bool IsPlainCommandName(std::string_view value) {
  // An empty name is not plain, so a missing name also turns into the placeholder in commands.
  // Only ASCII letters pass, so any non-ASCII byte rejects the name.
  if (value.empty() || value.front() == '-') return false;
  for (char ch : value) {
    const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                       (ch >= '0' && ch <= '9') || ch == '.' || ch == '_' || ch == '-' ||
                       ch == '/' || ch == '@' || ch == '$' || ch == ':';
    if (!plain) return false;
  }
  return true;
}

std::string Trimmed(std::string_view s) { return std::string(model::TrimSpace(s)); }

// `name` cut before its last "@", unless that "@" is its first character.
std::string CutRealm(std::string name) {
  // Cuts at the last "@": "HTTP/host@REALM" gives "HTTP/host" and "a@b@C" gives "a@b". A name like
  // "@x" stays whole because its "@" is at index 0.
  const size_t at = name.rfind('@');
  if (at != std::string::npos && at > 0) name.resize(at);
  return name;
}

// The reported names before any placeholder: empty when the report lacks them.
std::string ReportedSPN(const model::KerberosIssue& issue) {
  // Without a reported SPN, the principal stripped of its realm stands in.
  std::string spn = Trimmed(issue.SPN);
  if (spn.empty()) spn = CutRealm(Trimmed(issue.Principal));
  return spn;
}

std::string ReportedKinitAccount(const model::KerberosIssue& issue) {
  // The machine account is preferred; otherwise the account is used without its realm.
  std::string account = Trimmed(issue.MachineAccount);
  if (account.empty()) account = CutRealm(Trimmed(issue.Account));
  return account;
}

std::string OrPlaceholder(std::string value, std::string_view phKey, const Ctx& ctx) {
  return value.empty() ? ctx.T.T(phKey) : std::move(value);
}

// The form of a reported name that may go into a command line.
std::string CommandName(std::string value, std::string_view phKey, const Ctx& ctx) {
  // A name that fails the check is replaced whole, not cleaned character by character; "a b", for
  // example, gives the placeholder.
  return IsPlainCommandName(value) ? std::move(value) : ctx.T.T(phKey);
}

// Every unrecognised state collapses to one kind, so only four title and explanation keys are ever
// looked up.
std::string_view KindOf(std::string_view state) {
  if (state == model::kKerberosKinitFailed || state == model::kKerberosSPNNotRegistered ||
      state == model::kKerberosSPNOtherAccount) {
    return state;
  }
  return kKerberosUnknownKind;
}

std::string DateTimeMs(const Ctx& ctx, int64_t unixMs) {
  return ctx.F.DateTime(model::FromUnixMs(unixMs));
}

// The facts row of a text that may be blank.
DetailRow TextRow(const Ctx& ctx, std::string_view key, std::string_view value) {
  // Blank or whitespace-only text shows ctx.na() instead.
  std::string text = Trimmed(value);
  if (text.empty()) return DetailRow{ctx.T.T(key), ctx.na()};
  return DetailRow{ctx.T.T(key), Val{std::move(text), false}};
}

std::vector<DetailRow> Facts(const model::KerberosIssue& issue, const Ctx& ctx) {
  std::vector<DetailRow> rows;
  std::string spn = Trimmed(issue.SPN);
  // The fallback is the principal without its realm, or else the SPN placeholder text, shown as an
  // ordinary value and not as n/a.
  if (spn.empty()) spn = kerberosSPN(issue, ctx);
  rows.push_back(TextRow(ctx, "krb.spn", spn));
  rows.push_back(TextRow(ctx, "krb.keytab", issue.Keytab));
  // An empty key version list joins to "", which TextRow shows as n/a.
  rows.push_back(TextRow(ctx, "krb.keytab_kvnos", joinInts(issue.KeytabKvnos)));
  // A zero or negative KDC key version counts as unknown and is shown as its translated text
  // marked NA.
  if (issue.KDCKvno > 0) {
    rows.push_back(DetailRow{ctx.T.T("krb.kdc_kvno"), Val{std::to_string(issue.KDCKvno), false}});
  } else {
    rows.push_back(DetailRow{ctx.T.T("krb.kdc_kvno"), Val{ctx.T.T("krb.kvno_unknown"), true}});
  }
  rows.push_back(TextRow(ctx, "krb.account", issue.Account));
  rows.push_back(TextRow(ctx, "krb.machine_account", issue.MachineAccount));
  return rows;
}

// The account that spn_not_registered registers the SPN on, and whether it
// is the placeholder (the machine account is unknown or not a plain name).
std::pair<std::string, bool> RegisterAccount(const model::KerberosIssue& issue, const Ctx& ctx) {
  // Only the machine account is considered here; unlike kinitAccount, there is no fallback to the
  // account.
  std::string machine = Trimmed(issue.MachineAccount);
  if (IsPlainCommandName(machine)) return {std::move(machine), false};
  return {ctx.T.T(kPhProxyAccount), true};
}

std::vector<KerberosStep> Steps(const model::KerberosIssue& issue, std::string_view kind,
                                const Ctx& ctx) {
  const i18n::Translator& t = ctx.T;
  // Each branch indexes `c` in the order KerberosCommands returns it and needs exactly its
  // expected count: 5, 2 or 1.
  const std::vector<std::string> c = KerberosCommands(issue, ctx);
  KerberosStep importLB{t.T("krb.step.import_lb"), {}, {}};
  // c[0] and c[1] are the two setspn lookups, c[2] the dsquery, c[3] the ktpass line and c[4] the
  // ticket purge. The import step has no command and sits between ktpass and the purge.
  if (kind == model::kKerberosSPNOtherAccount && c.size() == 5) {
    return {
        {t.T("krb.step.find_owner"), {c[0], c[1]}, {}},
        {t.T("krb.step.check_upn"), {c[2]}, t.T("krb.note.check_upn")},
        {t.T("krb.step.ktpass"), {c[3]}, t.T("krb.note.ktpass")},
        std::move(importLB),
        {t.T("krb.step.purge_tickets"), {c[4]}, {}},
    };
  }
  if (kind == model::kKerberosSPNNotRegistered && c.size() == 2) {
    // Only the flag is used here; it matches the account that KerberosCommands put into c[0].
    const bool placeholder = RegisterAccount(issue, ctx).second;
    return {
        {t.T("krb.step.register_spn_dc"), {c[0]},
         placeholder ? t.T("krb.note.no_machine") : std::string()},
        {t.T("krb.step.purge_tickets"), {c[1]}, {}},
    };
  }
  if (kind == model::kKerberosKinitFailed && c.size() == 1) {
    // The step text uses the display form of the account, which stays readable even when the
    // command holds the placeholder.
    return {
        {t.Tf("krb.step.check_account", "account", kinitAccount(issue, ctx)), {}, {}},
        {t.T("krb.step.ktpass"), {c[0]}, t.T("krb.note.ktpass")},
        std::move(importLB),
    };
  }
  // An unknown kind, or a command count that does not match, leaves only the import step.
  return {std::move(importLB)};
}

void WriteLabel(Html& h, std::string_view text) { h.Open("h4").Text(text).Close(); }

// Every command element carries the same select hint as its title tooltip.
void WriteStep(Html& h, const KerberosStep& step, const std::string& selectHint) {
  h.Open("li");
  h.Open("div").Text(step.Text).Close();
  for (const std::string& cmd : step.Cmds) {
    h.Open("code").Class("krb-cmd mono").Attr("title", selectHint).Text(cmd).Close();
  }
  if (!step.Note.empty()) h.Open("div").Class("krb-note").Text(step.Note).Close();
  h.Close();  // li
}

}  // namespace

std::string kerberosSPN(const model::KerberosIssue& issue, const Ctx& ctx) {
  return OrPlaceholder(ReportedSPN(issue), kPhSPN, ctx);
}

std::string kerberosPrincipal(const model::KerberosIssue& issue, const Ctx& ctx) {
  return OrPlaceholder(Trimmed(issue.Principal), kPhPrincipal, ctx);
}

std::string kinitAccount(const model::KerberosIssue& issue, const Ctx& ctx) {
  return OrPlaceholder(ReportedKinitAccount(issue), kPhProxyAccount, ctx);
}

// For example, {3, 4} gives "3, 4" and an empty span gives "".
std::string joinInts(std::span<const int> values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(values[i]);
  }
  return out;
}

std::string ktpassCommand(const model::KerberosIssue& issue, std::string_view account,
                          const Ctx& ctx) {
  std::string cmd = "ktpass -princ ";
  cmd += CommandName(Trimmed(issue.Principal), kPhPrincipal, ctx);
  cmd += " -mapuser ";
  cmd += ctx.T.T(kPhDomain);
  cmd += '\\';
  // The domain is always the placeholder, and the account is inserted without any check.
  cmd += account;
  cmd += kKtpassTail;
  return cmd;
}

std::vector<std::string> KerberosCommands(const model::KerberosIssue& issue, const Ctx& ctx) {
  const std::string& state = issue.State;
  if (state == model::kKerberosKinitFailed) {
    return {ktpassCommand(issue, CommandName(ReportedKinitAccount(issue), kPhProxyAccount, ctx),
                          ctx)};
  }
  // Computed once and shared by both SPN states.
  const std::string spn = CommandName(ReportedSPN(issue), kPhSPN, ctx);
  if (state == model::kKerberosSPNNotRegistered) {
    return {"setspn -S " + spn + " " + RegisterAccount(issue, ctx).first, "klist purge"};
  }
  if (state == model::kKerberosSPNOtherAccount) {
    // The ktpass line always maps to the owner placeholder; the commands before it look up the
    // account that holds the SPN.
    return {
        "setspn -Q " + spn,
        "setspn -X",
        "dsquery * domainroot -filter \"(userPrincipalName=" + spn +
            "*)\" -attr distinguishedName userPrincipalName msDS-KeyVersionNumber",
        ktpassCommand(issue, ctx.T.T(kPhOwnerAccount), ctx),
        "klist purge",
    };
  }
  // No commands for an unknown state; Steps then shows the import step alone.
  return {};
}

std::optional<KerberosVM> BuildKerberos(const std::optional<model::KerberosIssue>& issue,
                                        const Ctx& ctx) {
  if (!issue) return std::nullopt;
  const model::KerberosIssue& k = *issue;
  // Copied into a string so the translation keys can be built by concatenation.
  const std::string kind(KindOf(k.State));
  KerberosVM vm;
  vm.State = k.State;
  vm.Title = ctx.T.T("krb.title." + kind);
  vm.Explain = ctx.T.T("krb.explain." + kind);
  vm.Rows = Facts(k, ctx);
  vm.Detail = Trimmed(k.Detail);
  vm.HelperError = Trimmed(k.HelperError);
  // The helper error gets a time only when it has text and a positive timestamp.
  if (!vm.HelperError.empty() && k.HelperErrorAtMs > 0) {
    vm.HelperErrorAt = DateTimeMs(ctx, k.HelperErrorAtMs);
  }
  vm.Steps = Steps(k, kind, ctx);
  vm.Checked = ctx.T.Tf("krb.checked", "checked", DateTimeMs(ctx, k.CheckedAtMs), "reported",
                        DateTimeMs(ctx, k.ReportedAtMs));
  // Without a snapshot the recheck button stays hidden.
  vm.Recheck = ctx.S && ctx.S->Features->contains(model::kFeatureKerberosRecheck);
  return vm;
}

std::optional<KerberosVM> BuildNodeKerberos(const std::optional<model::KerberosIssue>& issue,
                                            const Ctx& ctx) {
  std::optional<KerberosVM> vm = BuildKerberos(issue, ctx);
  if (!vm) return vm;
  vm->NodeCopy = ctx.T.T("krb.node_copy");
  // The load balancer warning is added only when the summary has been read and flags a Kerberos
  // issue on the load balancer.
  if (ctx.S && ctx.S->HasSummary && ctx.S->Summary->LoadBalancer.Kerberos) {
    vm->LBFirst = ctx.T.T("krb.lb_first");
  }
  return vm;
}

std::optional<KerberosVM> BuildLBKerberos(const std::optional<model::KerberosIssue>& issue,
                                          const Ctx& ctx) {
  std::optional<KerberosVM> vm = BuildKerberos(issue, ctx);
  if (vm) vm->Subtitle = ctx.T.T("krb.lb_subtitle");
  return vm;
}

KerberosNotice KerberosRecheckMessage(const i18n::Translator& t, const model::KerberosRecheck& r) {
  std::vector<std::string> parts;
  // The level only rises, from ok to warn to error: a node failure raises it only from ok, so an
  // error from the load balancer stays.
  std::string_view level = kNoticeOK;
  if (r.LBChecked) {
    if (r.LoadBalancer) {
      parts.push_back(t.T("krb.recheck_lb_still"));
      level = kNoticeError;
    } else {
      parts.push_back(t.T("krb.recheck_lb_ok"));
    }
  }
  // Nodes that were asked are summed into one count part placed after every error part. For
  // example, a clean load balancer check, one node asked and one failed node give "lb_ok,
  // node_err, nodes(1)" at level warn.
  int asked = 0;
  for (const model::KerberosNodeRecheck& node : r.Nodes) {
    if (node.Requested) {
      ++asked;
      continue;
    }
    parts.push_back(t.Tf("krb.recheck_node_err", "node", node.Name, "error", node.Error));
    if (level == kNoticeOK) level = kNoticeWarn;
  }
  if (asked > 0) parts.push_back(t.Tf("krb.recheck_nodes", "n", asked));
  // No load balancer check and no nodes gives an info notice.
  if (parts.empty()) return KerberosNotice{std::string(kNoticeInfo), t.T("krb.recheck_none")};
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += ' ';
    text += part;
  }
  return KerberosNotice{std::string(level), std::move(text)};
}

Result<Trusted> RenderKerberos(const Ctx& ctx, const std::optional<KerberosVM>& vm) {
  // No alert gives empty markup, so callers can embed the result unconditionally.
  if (!vm) return Trusted();
  const i18n::Translator& t = ctx.T;
  const KerberosVM& k = *vm;
  Html h;
  h.Open("div").Class("krb-alert").Attr("role", "alert");
  if (!k.Subtitle.empty()) h.Open("div").Class("krb-sub").Text(k.Subtitle).Close();
  if (!k.NodeCopy.empty()) h.Open("div").Class("krb-copy").Text(k.NodeCopy).Close();
  if (!k.LBFirst.empty()) h.Open("div").Class("krb-lbfirst").Text(k.LBFirst).Close();
  h.Open("h3");
  h.Open("i").Class("fa fa-key").Attr("aria-hidden", "true").Close();
  h.Text(" ").Text(k.Title).Close();
  h.Open("p").Text(k.Explain).Close();

  h.Open("dl").Class("krb-facts");
  for (const DetailRow& row : k.Rows) {
    h.Open("dt").Text(row.Label).Close();
    // Placeholder and unknown values get the extra "na" class.
    h.Open("dd").Class(row.Val.NA ? "mono na" : "mono").Text(row.Val.Text).Close();
  }
  h.Close();  // dl

  if (!k.Detail.empty()) {
    WriteLabel(h, t.T("krb.detail"));
    h.Open("pre").Class("krb-raw").Text(k.Detail).Close();
  }
  if (!k.HelperError.empty()) {
    // The h4 stays open so the timestamp span lands inside the heading; it is closed after the
    // optional span.
    h.Open("h4").Text(t.T("krb.helper_error"));
    if (!k.HelperErrorAt.empty()) {
      h.Text(" ").Open("span").Class("muted").Text("(" + k.HelperErrorAt + ")").Close();
    }
    h.Close();  // h4
    h.Open("pre").Class("krb-raw").Text(k.HelperError).Close();
  }

  WriteLabel(h, t.T("krb.steps"));
  const std::string selectHint = t.T("krb.select_hint");
  h.Open("ol").Class("krb-steps");
  for (const KerberosStep& step : k.Steps) WriteStep(h, step, selectHint);
  h.Close();  // ol

  h.Open("div").Class("krb-checked");
  h.Open("span").Text(k.Checked).Close();
  if (k.Recheck) {
    h.Open("button").Attr("type", "button").Class("btn small krb-recheck");
    // The button calls the page function hcRecheckKerberos.
    h.Attr("title", t.T("krb.recheck_hint")).Act("hcRecheckKerberos");
    h.Open("i").Class("fa fa-sync-alt").Attr("aria-hidden", "true").Close();
    h.Text(" ").Text(t.T("krb.recheck")).Close();
  }
  h.Close();  // krb-checked
  h.Close();  // krb-alert
  return std::move(h).Finish();
}

}  // namespace tarvolin::pages
