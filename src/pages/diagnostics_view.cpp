/*
 * Builds the diagnostics key/value list from the snapshot and renders it as the view and as its
 * #r-diag region. BuildDiagnostics appends lines in a fixed order: the connection, certificate
 * lines only with an active certificate, cluster lines only when connected, round-trip time,
 * refresh interval, each data source's last refresh, then the console's version and folders. Every
 * line holds a translation key, not text, and RenderRDiag translates it at render time. The view
 * puts that region under a page head whose button opens the log folder.
 */
#include "pages/diagnostics_view.h"

#include <array>
#include <chrono>
#include <utility>

#include "app/snapshot.h"
#include "pages/chrome.h"
#include "pages/formatter.h"
#include "pages/widgets.h"

namespace tarvolin::pages {
namespace {

// Pairs a data source with the translation key of its last-refresh line.
struct LastLine {
  app::Source source;
  std::string_view key;
};

// Four lines in this order; the Summary source is labelled as topology and History as telemetry.
constexpr std::array<LastLine, 4> kLastLines = {{
    {app::Source::Summary, "diag.last.topology"},
    {app::Source::History, "diag.last.telemetry"},
    {app::Source::Requests, "diag.last.requests"},
    {app::Source::Events, "diag.last.events"},
}};

// The separator goes only between collected text: {"a","b"} with ", " gives "a, b", an empty list
// gives empty text, and {"", "b"} gives "b" with no separator.
std::string Joined(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += sep;
    out += item;
  }
  return out;
}

std::string LastRefreshText(const Ctx& ctx, app::Source source) {
  const std::optional<TimePoint>& last = ctx.S->LastRefreshOf(source);
  // A source that never refreshed shows the dash.
  if (!last) return std::string(kDash);
  // The clock time of the refresh, then its age measured against ctx.Now, so every line of one
  // render ages from the same instant.
  return ctx.F.Clock(*last) + " (" + ctx.F.Age(ctx.Now - *last) + ")";
}

}  // namespace

DiagVM BuildDiagnostics(const Ctx& ctx) {
  const app::Snapshot& s = *ctx.S;
  DiagVM vm;
  vm.C = ctx;
  vm.LogDir = s.LogDir;
  // The class defaults to empty, which leaves the value without a class.
  auto add = [&vm](std::string_view key, std::string value, std::string cls = {}) {
    vm.Lines.push_back(KV{std::string(key), std::move(value), std::move(cls)});
  };

  ConnVM conn = BuildConn(ctx);
  // Reuses the connection badge's class, so this value is styled ok, stale, unknown or locked like
  // the badge.
  add("diag.connection", conn.Title + " \u2014 " + conn.Sub, std::move(conn.Class));
  if (s.Active) {
    add("diag.certificate", s.Active->Display + " (" + s.Active->FileName + ")");
    add("diag.expiry", ctx.F.Date(s.Active->NotAfter));
  }
  // Reads Session only under Connected, so it needs Session set whenever Connected is.
  if (s.Connected) {
    const model::ClusterIdent& cluster = s.Session->Cluster;
    add("diag.cluster", cluster.Name + " (" + cluster.Hostname + ")");
    add("diag.pelorin_version", cluster.PelorinVersion);
    add("diag.haproxy_version", cluster.HAProxyVersion);
    add("diag.features", Joined(s.Session->Features, ", "));
  }
  // duration_cast truncates to whole milliseconds: an RTT of 1.9 ms shows "1 ms".
  const int64_t rttMs = std::chrono::duration_cast<std::chrono::milliseconds>(s.RTT).count();
  add("diag.rtt", std::to_string(rttMs) + " ms");
  add("diag.refresh", std::to_string(s.Settings.RefreshSeconds) + " s");
  for (const LastLine& line : kLastLines) add(line.key, LastRefreshText(ctx, line.source));
  add("diag.console_version", s.Version);
  add("diag.config_dir", s.ConfigDir);
  add("diag.log_dir", s.LogDir);
  return vm;
}

Result<Trusted> RenderRDiag(const DiagVM& vm) {
  Html h;
  h.Open("div").Class("card");
  h.Open("dl").Class("kv diag");
  for (const KV& line : vm.Lines) {
    h.Open("dt").Text(vm.C.T.T(line.Key)).Close();
    h.Open("dd");
    // A class attribute is written only for a non-empty class.
    if (!line.Class.empty()) h.Class(line.Class);
    h.Text(line.Value).Close();
  }
  h.Close().Close();  // dl, card
  return std::move(h).Finish();
}

Result<Trusted> RenderViewDiagnostics(const DiagVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  h.Open("div").Class("page-head");
  h.Open("h1");
  WriteIcon(h, "fa fa-stethoscope");
  h.Text(ctx.T.T("nav.diagnostics")).Close();
  h.Open("div").Class("right");
  h.Open("button").Attr("type", "button").Class("btn small").Act("hcOpenLogs");
  WriteIcon(h, "fa fa-folder-open");
  h.Text(" ").Text(ctx.T.T("diag.open_logs")).Close();
  h.Close().Close();  // right, page-head
  // A region render error aborts the whole view with that same error.
  Result<Trusted> region = RenderRDiag(vm);
  if (!region) return Fail(std::move(region).error());
  h.Open("div").Attr("id", "r-diag").Raw(*region).Close();
  return std::move(h).Finish();
}

Result<Trusted> RenderDiagnosticsContent(const Ctx& ctx) {
  return RenderViewDiagnostics(BuildDiagnostics(ctx));
}

}  // namespace tarvolin::pages
