// The polls besides the summary, and the hooks through which the
// operator's view and open node dialog reach the session. Most polls fetch
// only while their view is shown, so a console left on the topology costs
// the cluster little; switching views kicks the matching poller.

#include <algorithm>
#include <array>

#include "app/event.h"
#include "app/session.h"

namespace tarvolin::app {
namespace {

TimePoint FromMs(int64_t ms) { return TimePoint(std::chrono::milliseconds(ms)); }

constexpr double kBytesPerMB = 1'000'000;
constexpr double kBytesPerMiB = 1'048'576;

std::optional<double> Scaled(std::optional<double> v, double factor) {
  if (!v) return std::nullopt;
  return *v * factor;
}

}  // namespace

void Session::finishPoll(Source source, const Error* err) {
  handleErr(Info(source).LogName, err);
  host_.Emit(SourceChanged{source, std::nullopt});
}

void Session::pollEvents(const Context& ctx) {
  if (!hasFeature(Info(Source::Events).Feature)) return;
  int64_t since = 0;
  {
    MutexLock lock(&mu_);
    since = events_.Since();
  }
  auto r = client_->GetEvents(ctx, since, kEventsPageSize);
  if (ctx.Cancelled()) return;
  const TimePoint now = host_.Now();
  {
    MutexLock lock(&mu_);
    if (r) {
      events_.Apply(*r);
      events_.Obs.Succeed({}, TimePoint{}, now);
      lastRefresh_[static_cast<size_t>(Source::Events)] = now;
    } else {
      events_.Obs.Fail(r.error(), now);
    }
  }
  finishPoll(Source::Events, r ? nullptr : &r.error());
}

void Session::pollRequests(const Context& ctx) {
  const SourceInfo& source = Info(Source::Requests);
  if (host_.CurrentView() != source.View || !hasFeature(source.Feature)) return;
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
  const TimePoint now = host_.Now();
  SourceChanged e{Source::Requests, std::nullopt};
  {
    MutexLock lock(&mu_);
    // The operator changed the filters meanwhile: this page answers a
    // question nobody asks any more.
    if (requests_.Filters() != filters) return;
    if (r) {
      std::vector<model::RequestLine> lines = requests_.Apply(*r);
      requests_.Obs.Succeed({}, TimePoint{}, now);
      lastRefresh_[static_cast<size_t>(source.Id)] = now;
      // An empty list, not none: the table stands as it is and only its
      // state line is redrawn (none would send the whole table again).
      e.NewLines = std::move(lines);
    } else {
      requests_.Obs.Fail(r.error(), now);
    }
  }
  handleErr(source.LogName, r ? nullptr : &r.error());
  host_.Emit(std::move(e));
}

void Session::pollHistory(const Context& ctx) {
  const SourceInfo& source = Info(Source::History);
  if (!hasFeature(source.Feature)) return;
  bool hasHistory = false;
  {
    MutexLock lock(&mu_);
    hasHistory = history_.HasValue;
  }
  // The first history is fetched in any view: it also seeds the load trends.
  if (hasHistory && !ShowsHistory(host_.CurrentView())) return;
  const std::string range = host_.HistoryRange();
  auto r = client_->GetHistory(ctx, range);
  if (ctx.Cancelled()) return;
  const TimePoint now = host_.Now();
  {
    MutexLock lock(&mu_);
    if (r) {
      history_.Succeed(*r, FromMs(r->ToMs), now);
      historyRange_ = range;
      lastRefresh_[static_cast<size_t>(source.Id)] = now;
      for (const model::NodeHistory& node : r->Nodes) trends_[node.ID].Seed(node.Points, now);
      updateTrendValues();
    } else {
      history_.Fail(r.error(), now);
    }
  }
  finishPoll(Source::History, r ? nullptr : &r.error());
}

template <class T>
void Session::pollPage(const Context& ctx, Source source, live::Observation<T> Session::*obs,
                       Result<T> (client::Api::*get)(const Context&) const) {
  const std::string_view view = Info(source).View;
  if (host_.CurrentView() != view || !hasFeature(Info(source).Feature)) return;
  auto r = ((*client_).*get)(ctx);
  if (ctx.Cancelled()) return;
  const TimePoint now = host_.Now();
  {
    MutexLock lock(&mu_);
    if (r) {
      (this->*obs).Succeed(*r, now, now);
      lastRefresh_[static_cast<size_t>(source)] = now;
    } else {
      (this->*obs).Fail(r.error(), now);
    }
  }
  finishPoll(source, r ? nullptr : &r.error());
}

void Session::pollSettings(const Context& ctx) {
  pollPage(ctx, Source::Settings, &Session::settings_, &client::Api::GetSettings);
}

void Session::pollDistribution(const Context& ctx) {
  pollPage(ctx, Source::Distribution, &Session::distribution_,
           &client::Api::GetDistribution);
}

void Session::pollITCharter(const Context& ctx) {
  pollPage(ctx, Source::ITCharter, &Session::itCharter_, &client::Api::GetITCharter);
}

void Session::pollNodeMetrics(const Context& ctx) {
  if (!hasFeature(Info(Source::NodeMetrics).Feature)) return;
  const int64_t open = host_.CurrentOpenNode();
  if (open < 1) return;
  auto r = client_->GetNodeMetrics(ctx, open);
  if (ctx.Cancelled()) return;
  const TimePoint now = host_.Now();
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
  finishPoll(Source::NodeMetrics, r ? nullptr : &r.error());
}

void Session::pollNodeSweep(const Context& ctx) {
  if (!hasFeature(Info(Source::NodeSweep).Feature)) return;
  {
    const TimePoint now = host_.Now();
    MutexLock lock(&mu_);
    if (sweepLeft_.empty() && now - lastSweep_ >= kSweepEvery &&
        !summary_.Value->Nodes.empty()) {
      lastSweep_ = now;
      for (const model::Node& node : summary_.Value->Nodes) sweepLeft_.push_back(node.ID);
    }
  }
  // Every other node feeds its proxy series about once a minute, so that
  // its dialog opens on up to an hour of points. One run starts calls only
  // within its slice and the next run goes on from there, so the sweep of a
  // large cluster never holds a connection of the cluster busy for long.
  // Failures here are silent.
  const auto sliceEnd = std::chrono::steady_clock::now() + host_.NodeSweepSlice();
  while (std::chrono::steady_clock::now() < sliceEnd) {
    int64_t id = 0;
    {
      MutexLock lock(&mu_);
      if (sweepLeft_.empty()) return;
      id = sweepLeft_.front();
      sweepLeft_.pop_front();
    }
    // The open node's own poller fetches it.
    if (id == host_.CurrentOpenNode()) continue;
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
  if (nodeID == nodeMetricsID_) publishOpenSeries();
}

void Session::publishOpenSeries() {
  const int64_t open = nodeMetricsID_;
  const auto copy = [open](const std::map<int64_t, live::SampleSeries>& live) {
    auto it = live.find(open);
    if (it == live.end()) return Shared<std::vector<live::Sample>>();
    return Shared<std::vector<live::Sample>>(
        std::make_shared<const std::vector<live::Sample>>(it->second.Copy()));
  };
  openLB_ = copy(lbLive_);
  openProxy_ = copy(pxLive_);
}

void Session::onView(std::string_view view) {
  for (const SourceInfo& source : kSources) {
    const bool polledByView =
        source.Polling == Polling::kInItsView || source.Polling == Polling::kFirstThenIn;
    if (polledByView && source.View == view) kick(source.Id);
  }
}

void Session::onOpenNode(int64_t nodeID) {
  {
    MutexLock lock(&mu_);
    if (nodeID != nodeMetricsID_) {
      nodeMetrics_ = {};
      nodeMetricsID_ = nodeID;
      publishOpenSeries();
    }
  }
  if (nodeID > 0) kick(Source::NodeMetrics);
}

void Session::reloadHistory() { kick(Source::History); }

}  // namespace tarvolin::app
