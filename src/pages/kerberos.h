// Kerberos diagnostics: turns the KerberosIssue that the cluster reports on
// the load balancer or on a node into an alert that says what is broken,
// shows the evidence and lists numbered repair steps with commands to paste
// on a domain controller; and turns the reply of a Kerberos recheck into a
// short notice. The load balancer card and the node detail dialog embed the
// alert; the controller's recheck command shows the notice.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "i18n/translator.h"
#include "model/kerberos.h"
#include "pages/ctx.h"
#include "pages/detail_row.h"
#include "pages/markup.h"

namespace tarvolin::pages {

// Kind used for every state other than the three known failures.
inline constexpr std::string_view kKerberosUnknownKind = "unknown";

// Levels of the recheck notice (the page's toast levels).
inline constexpr std::string_view kNoticeOK = "ok";
inline constexpr std::string_view kNoticeInfo = "info";
inline constexpr std::string_view kNoticeWarn = "warn";
inline constexpr std::string_view kNoticeError = "error";

struct KerberosStep {
  std::string Text;
  std::vector<std::string> Cmds;  // command lines, shown as text for copying
  std::string Note;               // may be empty

  bool operator==(const KerberosStep&) const = default;
};

struct KerberosVM {
  std::string State;     // the issue's state as reported
  std::string Subtitle;  // load balancer only
  std::string NodeCopy;  // node only
  std::string LBFirst;   // node only, when the load balancer reports an issue too
  std::string Title;
  std::string Explain;
  std::vector<DetailRow> Rows;  // SPN, keytab, keytab key versions, KDC key version, accounts
  std::string Detail;           // raw output of the check, trimmed
  std::string HelperError;      // trimmed
  std::string HelperErrorAt;    // date-time of the helper error, empty when unknown
  std::vector<KerberosStep> Steps;
  std::string Checked;  // when the check ran and when it was reported
  bool Recheck = false;  // the cluster can check again on request

  bool operator==(const KerberosVM&) const = default;
};

// The alert for `issue`, or none when there is no issue.
std::optional<KerberosVM> BuildKerberos(const std::optional<model::KerberosIssue>& issue,
                                        const Ctx& ctx);
// BuildKerberos with the node-copy note, and the warning to fix the load
// balancer first when the snapshot's summary shows a Kerberos issue there too.
std::optional<KerberosVM> BuildNodeKerberos(const std::optional<model::KerberosIssue>& issue,
                                            const Ctx& ctx);
// BuildKerberos with the load balancer's subtitle.
std::optional<KerberosVM> BuildLBKerberos(const std::optional<model::KerberosIssue>& issue,
                                          const Ctx& ctx);

// The repair command lines for the issue's state; none for an unknown state.
// A reported name goes into a command only when it is a plain name (letters,
// digits and . _ - / @ $ :, not starting with "-"); any other is replaced by
// its placeholder, so that text the cluster reports can never add to or
// change a command the operator pastes into a domain controller's shell.
std::vector<std::string> KerberosCommands(const model::KerberosIssue& issue, const Ctx& ctx);

// Names derived from the issue, each trimmed; a placeholder ("krb.ph.*")
// stands for a value the report lacks. These are display texts: commands
// take their plain-name forms (see KerberosCommands).
//   kerberosSPN: "spn", else "principal" cut before its last "@" (unless
//   that "@" comes first), else the SPN placeholder.
std::string kerberosSPN(const model::KerberosIssue& issue, const Ctx& ctx);
//   kerberosPrincipal: "principal", else the principal placeholder.
std::string kerberosPrincipal(const model::KerberosIssue& issue, const Ctx& ctx);
//   kinitAccount: "machine_account", else "account" cut like the principal,
//   else the proxy-account placeholder.
std::string kinitAccount(const model::KerberosIssue& issue, const Ctx& ctx);

// "ktpass -princ <principal> -mapuser <DOMAIN>\<account> -crypto ...". The
// principal is taken in its plain-name form; `account` is inserted as given,
// so callers pass a plain name or a placeholder.
std::string ktpassCommand(const model::KerberosIssue& issue, std::string_view account,
                          const Ctx& ctx);

// The integers in decimal, joined by ", ".
std::string joinInts(std::span<const int> values);

struct KerberosNotice {
  std::string Level;  // kNoticeOK, kNoticeInfo, kNoticeWarn or kNoticeError
  std::string Text;

  bool operator==(const KerberosNotice&) const = default;
};

// What a recheck did: the load balancer's new state, the nodes that could
// not be asked, and how many were asked; "info" and "nothing was checked"
// when it did nothing.
KerberosNotice KerberosRecheckMessage(const i18n::Translator& t, const model::KerberosRecheck& r);

// The alert block; empty markup when there is no alert. Commands are text in
// code elements the page selects in one click; the recheck button calls the
// page function hcRecheckKerberos with itself.
Result<Trusted> RenderKerberos(const Ctx& ctx, const std::optional<KerberosVM>& vm);

}  // namespace tarvolin::pages
