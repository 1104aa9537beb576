// The polls besides the summary, and the hooks through which the
// operator's view and open node dialog reach the session. Most polls fetch
// only while their view is shown, so a console left on the topology costs
// the cluster little; switching views kicks the matching poller.

#include <algorithm>
#include <array>

#include "app/app.h"
#include "app/event.h"
#include "app/session.h"

namespace tarvolin::app {
namespace {

TimePoint FromMs(int64_t ms) { return TimePoint(std::chrono::milliseconds(ms)); }

constexpr std::string_view kViewTopology = "topology";
constexpr std::string_view kViewNodes = "nodes";
constexpr std::string_view kViewTelemetry = "telemetry";
constexpr std::string_view kViewRequests = "requests";
constexpr std::string_view kViewEvents = "events";
constexpr std::string_view kViewSettings = "settings";
constexpr std::string_view kViewDistribution = "distribution";
constexpr std::string_view kViewITCharter = "itcharter";

// The views after which a history is fetched again.
bool ShowsHistory(std::string_view view) {
  return view == kViewTelemetry || view == kViewTopology || view == kViewNodes;
}

constexpr double kBytesPerMB = 1'000'000;
constexpr double kBytesPerMiB = 1'048'576;

std::optional<double> Scaled(std::optional<double> v, double factor) {
  if (!v) return std::nullopt;
  return *v * factor;
}

}  // namespace

void Session::finishPoll(std::string_view source, const Error* err, std::string_view event) {
  handleErr(source, err);
  Event e;
  e.Kind = std::string(event);
  app_->emit(e);
}

void Session::pollEvents(const Context& ctx) {
  if (!hasFeature(model::kFeatureEvents)) return;
  int64_t since = 0;
  {
    MutexLock lock(&mu_);
    since = events_.Since();
  }
  auto r = client_->GetEvents(ctx, since, kEventsPageSize);
  if (ctx.Cancelled()) return;
  const TimePoint now = app_->now();
  {
    MutexLock lock(&mu_);
    if (r) {
      events_.Apply(*r);
      events_.Obs.Succeed({}, TimePoint{}, now);
      lastRefresh_.insert_or_assign(std::string(kViewEvents), now);
    } else {
      events_.Obs.Fail(r.error(), now);
    }
  }
  finishPoll(kSourceEvents, r ? nullptr : &r.error(), kEventEvents);
}

void Session::pollRequests(const Context& ctx) {
  if (app_->View() != kViewRequests || !hasFeature(model::kFeatureRequests)) return;
  int64_t cursor = 0;
  model::RequestFilters filters;
  {
    MutexLock lock(&mu_);
    if (requests_.Paused()) return;
    cursor = requests_.Cursor();
    filters = requests_.Filters();
  }
  auto r = client_->GetRequests(ctx, cursor, kRequestsPageSize, filters);
  if (ctx.Cancelled()) return;
  const TimePoint now = app_->now();
  Event e;
  e.Kind = std::string(kEventRequests);
  {
    MutexLock lock(&mu_);
    // The operator changed the filters meanwhile: this page answers a
    // question nobody asks any more.
    if (requests_.Filters() != filters) return;
    if (r) {
      std::vector<model::RequestLine> lines = requests_.Apply(*r);
      requests_.Obs.Succeed({}, TimePoint{}, now);
      lastRefresh_.insert_or_assign(std::string(kViewRequests), now);
      // An empty list, not none: the table stands as it is and only its
      // state line is redrawn (none would send the whole table again).
      e.NewLines = std::move(lines);
    } else {
      requests_.Obs.Fail(r.error(), now);
    }
  }
  handleErr(kSourceRequests, r ? nullptr : &r.error());
  app_->emit(e);
}

void Session::pollHistory(const Context& ctx) {
  if (!hasFeature(model::kFeatureHistory)) return;
  bool hasHistory = false;
  {
    MutexLock lock(&mu_);
    hasHistory = history_.HasValue;
  }
  // The first history is fetched in any view: it also seeds the load trends.
  if (hasHistory && !ShowsHistory(app_->View())) return;
  const std::string range = app_->Settings().HistoryRange;
  auto r = client_->GetHistory(ctx, range);
  if (ctx.Cancelled()) return;
  const TimePoint now = app_->now();
  {
    MutexLock lock(&mu_);
    if (r) {
      history_.Succeed(*r, FromMs(r->ToMs), now);
      historyRange_ = range;
      lastRefresh_.insert_or_assign(std::string(kViewTelemetry), now);
      for (const model::NodeHistory& node : r->Nodes) trends_[node.ID].Seed(node.Points, now);
    } else {
      history_.Fail(r.error(), now);
    }
  }
  finishPoll(kSourceHistory, r ? nullptr : &r.error(), kEventHistory);
}

template <class T>
void Session::pollPage(const Context& ctx, std::string_view view, std::string_view feature,
                       std::string_view source, std::string_view event,
                       live::Observation<T> Session::*obs,
                       Result<T> (client::Client::*get)(const Context&) const) {
  if (app_->View() != view || !hasFeature(feature)) return;
  auto r = ((*client_).*get)(ctx);
  if (ctx.Cancelled()) return;
  const TimePoint now = app_->now();
  {
    MutexLock lock(&mu_);
    if (r) {
      (this->*obs).Succeed(*r, now, now);
      lastRefresh_.insert_or_assign(std::string(view), now);
    } else {
      (this->*obs).Fail(r.error(), now);
    }
  }
  finishPoll(source, r ? nullptr : &r.error(), event);
}

void Session::pollSettings(const Context& ctx) {
  pollPage(ctx, kViewSettings, model::kFeatureSettings, kSourceSettings, kEventSettings,
           &Session::settings_, &client::Client::GetSettings);
}

void Session::pollDistribution(const Context& ctx) {
  pollPage(ctx, kViewDistribution, model::kFeatureDistribution, kSourceDistribution,
           kEventDistribution, &Session::distribution_, &client::Client::GetDistribution);
}

void Session::pollITCharter(const Context& ctx) {
  pollPage(ctx, kViewITCharter, model::kFeatureITCharter, kSourceITCharter, kEventITCharter,
           &Session::itCharter_, &client::Client::GetITCharter);
}

void Session::pollNodeMetrics(const Context& ctx) {
  if (!hasFeature(model::kFeatureNodeMetrics)) return;
  const int64_t open = app_->OpenNode();
  if (open < 1) return;
  auto r = client_->GetNodeMetrics(ctx, open);
  if (ctx.Cancelled()) return;
  const TimePoint now = app_->now();
  {
    MutexLock lock(&mu_);
    if (r) addProxySample(open, *r);
    // A late answer for a dialog that was switched to another node only
    // feeds that node's series.
    if (nodeMetricsID_ != open) return;
    if (r) {
      nodeMetrics_.Succeed(*r, now, now);
    } else {
      nodeMetrics_.Fail(r.error(), now);
    }
  }
  finishPoll(kSourceNodeMetrics, r ? nullptr : &r.error(), kEventNodeMetrics);
}

void Session::pollNodeSweep(const Context& ctx) {
  if (!hasFeature(model::kFeatureNodeMetrics)) return;
  {
    const TimePoint now = app_->now();
    MutexLock lock(&mu_);
    if (sweepLeft_.empty() && now - lastSweep_ >= kSweepEvery &&
        !summary_.Value.Nodes.empty()) {
      lastSweep_ = now;
      for (const model::Node& node : summary_.Value.Nodes) sweepLeft_.push_back(node.ID);
    }
  }
  // Every other node feeds its proxy series about once a minute, so that
  // its dialog opens on up to an hour of points. One run starts calls only
  // within its slice and the next run goes on from there, so the sweep of a
  // large cluster never holds a connection of the cluster busy for long.
  // Failures here are silent.
  const auto sliceEnd = std::chrono::steady_clock::now() + app_->nodeSweepSlice();
  while (std::chrono::steady_clock::now() < sliceEnd) {
    int64_t id = 0;
    {
      MutexLock lock(&mu_);
      if (sweepLeft_.empty()) return;
      id = sweepLeft_.front();
      sweepLeft_.pop_front();
    }
    // The open node's own poller fetches it.
    if (id == app_->OpenNode()) continue;
    auto r = client_->GetNodeMetrics(ctx, id);
    if (ctx.Cancelled()) return;
    if (r) {
      MutexLock lock(&mu_);
      addProxySample(id, *r);
    }
  }
}

void Session::addProxySample(int64_t nodeID, const model::NodeMetricsPage& page) {
  if (!page.Available || !page.Report || page.Report->CollectedAt <= 0) return;
  const model::NodeMetricsReport& m = *page.Report;
  auto series = pxLive_.try_emplace(nodeID, kProxyLiveWindow).first;
  series->second.Add(TimePoint(std::chrono::seconds(m.CollectedAt)),
                     {m.RequestsPerS, live::I64F(m.Clients), live::I64F(m.Users), m.SquidCPUPct,
                      m.SysCPUPct, m.Load5, Scaled(live::I64F(m.SysMemUsedMB), kBytesPerMB),
                      Scaled(m.SquidMemMiB, kBytesPerMiB)});
}

void Session::onView(std::string_view view) {
  static constexpr std::array<std::pair<std::string_view, PollerID>, 5> kServes = {{
      {kViewRequests, PollerID::Requests},
      {kViewSettings, PollerID::Settings},
      {kViewITCharter, PollerID::ITCharter},
      {kViewTelemetry, PollerID::History},
      {kViewDistribution, PollerID::Distribution},
  }};
  for (const auto& [name, poller] : kServes) {
    if (name == view) kick(poller);
  }
}

void Session::onOpenNode(int64_t nodeID) {
  {
    MutexLock lock(&mu_);
    if (nodeID != nodeMetricsID_) {
      nodeMetrics_ = {};
      nodeMetricsID_ = nodeID;
    }
  }
  if (nodeID > 0) kick(PollerID::NodeMetrics);
}

void Session::reloadHistory() { kick(PollerID::History); }

}  // namespace tarvolin::app
