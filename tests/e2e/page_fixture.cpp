// Prints what the end-to-end page test loads into Chromium, rendered by the
// real shell from snapshots made by hand:
//   page_fixture [connected]  the page of a connected console
//   page_fixture locked       the page of a console without a usable profile
//   page_fixture patches      the JSON patch list (chrome and navigation) of
//                             the connected console a little later: stale,
//                             the IT charter gone
// The snapshots carry markup and script in every text the cluster or the
// operator controls; the test checks that all of it arrives as text. Run
// with TZ=UTC for stable clock texts.
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "app/snapshot.h"
#include "certificates/status.h"
#include "model/session.h"
#include "pages/chrome.h"
#include "pages/ctx.h"
#include "pages/nav.h"
#include "pages/patch.h"
#include "pages/render_view.h"
#include "pages/shell.h"

namespace {

using namespace std::chrono_literals;
namespace app = tarvolin::app;
namespace live = tarvolin::live;
namespace model = tarvolin::model;
namespace pages = tarvolin::pages;

// 2024-03-07 14:03:09 UTC.
constexpr tarvolin::TimePoint kSync{std::chrono::seconds(1709820189)};
// 2030-01-02 00:00:00 UTC.
constexpr tarvolin::TimePoint kNotAfter{std::chrono::seconds(1893542400)};

model::Node MakeNode(int64_t id, std::string_view state) {
  model::Node n;
  n.ID = id;
  n.Name = "node-" + std::to_string(id);
  n.State = std::string(state);
  return n;
}

app::Snapshot Connected() {
  app::Snapshot s;
  s.Now = kSync + 2s;
  s.Interval = 10s;
  s.Settings.RefreshSeconds = 10;
  s.Settings.Language = "en";
  s.Version = "9.9 <script>window.__pwned = 1</script>";
  s.View = "events";
  s.Search = "\"><img src=x onerror=\"window.__pwned = 2\">";
  s.Locked = false;

  app::ProfileView p;
  p.ID = "p-1";
  p.Display = "ops@10.0.0.5:8443";
  p.Address = "10.0.0.5";
  p.Port = 8443;
  p.Status = tarvolin::certificates::Status::kExpiringSoon;
  p.NotAfter = kNotAfter;
  p.Active = true;
  s.Profiles = {p};
  s.Active = p;

  s.Connected = true;
  s.Session.Edit().Cluster.Name = "Prod <img src=x onerror=\"window.__pwned = 3\"> & 'A'";
  s.RTT = 1234900us;
  // Everything but the request stream.
  s.Features.Edit() = {std::string(model::kFeatureEvents), std::string(model::kFeatureHistory),
                std::string(model::kFeatureSettings), std::string(model::kFeatureDistribution),
                std::string(model::kFeatureITCharter)};

  model::LoadBalancer& lb = s.Summary.Edit().LoadBalancer;
  lb.Name = "lb-a";
  lb.Failover = model::Failover{.Enabled = true,
                                .ActiveOwner = "lb-b\"><b onmouseover=\"window.__pwned = 4\">",
                                .Peer = "lb-a",
                                .PeerReachable = true};
  lb.Algorithm = "roundrobin</b><img src=x onerror=\"window.__pwned = 5\">";
  lb.BytesInRate = 1500;
  lb.BytesOutRate = 2500;
  lb.LatencyMs = 3.456;
  lb.ITCharter = true;
  s.Summary.Edit().StatusBar.ClusterHealthPct = 97;
  s.Summary.Edit().StatusBar.ActiveSockets = 12345;
  s.Summary.Edit().Nodes = {MakeNode(1, "up"), MakeNode(2, "partial"), MakeNode(3, "draining")};
  s.HasSummary = true;
  s.SummaryFresh = live::kFresh;
  s.SummaryAge = 2s;
  s.LastSync = kSync;
  return s;
}

app::Snapshot Locked() {
  app::Snapshot s;
  s.Now = kSync;
  s.Interval = 5s;
  s.Settings.RefreshSeconds = 5;
  s.Settings.Language = "pol";
  s.Version = "9.9";
  s.View = "topology";
  s.Search = "leftover";
  s.Locked = true;
  return s;
}

// The connected console three minutes on: the summary went stale and the
// load balancer stopped reporting the IT charter.
app::Snapshot Later() {
  app::Snapshot s = Connected();
  s.Now = kSync + 3min;
  s.SummaryAge = 3min;
  s.SummaryFresh = live::kStale;
  s.Summary.Edit().LoadBalancer.ITCharter = false;
  return s;
}

int Print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "page_fixture: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "connected";
  if (mode == "patches") {
    const pages::Ctx ctx = pages::NewCtx(Later());
    pages::PatchList list;
    list.Append(pages::ChromePatches(ctx));
    list.Append(pages::NavPatch(ctx));
    auto patches = std::move(list).Finish();
    if (!patches) return Fail(patches.error().message());
    return Print(pages::EncodePatches(*patches));
  }
  if (mode != "connected" && mode != "locked") return Fail("unknown mode " + std::string(mode));
  const pages::Ctx ctx = pages::NewCtx(mode == "locked" ? Locked() : Connected());
  const pages::View view = pages::ChooseView(ctx.S->View, ctx.S->Locked);
  auto page = pages::RenderShell(view, pages::ActionJournal{}, ctx);
  if (!page) return Fail(page.error().message());
  return Print(page->str());
}
