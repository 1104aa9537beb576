#include "pages/render_memo.h"

#include <tuple>
#include <unordered_set>
#include <utility>

#include "svg/sparkline.h"

namespace tarvolin::pages {
namespace {

// Every field of a node's view model that a card or tile shows outside its
// slots. Each field of NodeVM is here, or written only into slots (the texts
// of its figures, the load, the trend), or not shown by either.
auto FrameTie(const NodeVM& n) {
  return std::tie(n.ID, n.Name, n.AddrPort, n.Site, n.StateClass, n.StateLabel, n.Reason, n.Fresh,
                  n.Users.NA, n.RPS.NA, n.RTotal.NA, n.Throughput.NA, n.Latency.NA, n.Load.NA,
                  n.Volume.NA, n.Weight, n.LoadClass, n.Overloaded, n.Dim, n.Match, n.Actions,
                  n.Busy, n.State, n.ADEmergency, n.Kerberos);
}

// Whether a card, tile or row of `a` and one of `b` are the same outside
// their slots.
bool SameFrame(const NodeVM& a, const NodeVM& b) { return FrameTie(a) == FrameTie(b); }

}  // namespace

void WriteCardSlot(html::Html& h, const Ctx& ctx, const NodeVM& n, CardSlot slot) {
  switch (slot) {
    case CardSlot::kUsers: h.Text(n.Users.Text); return;
    case CardSlot::kThroughput: h.Text(n.Throughput.Text); return;
    case CardSlot::kRPS: h.Text(n.RPS.Text); return;
    case CardSlot::kRTotal: h.Text("(").Text(n.RTotal.Text).Text(")"); return;
    case CardSlot::kLatency: h.Text(n.Latency.Text); return;
    case CardSlot::kLoad: h.Text(n.Load.Text); return;
    // Empty while the load is not known.
    case CardSlot::kGauge: h.Open("span").StyleWidthPct(n.Load.NA ? 0 : n.LoadPct).Close(); return;
    case CardSlot::kTrend:
      h.Open("span").Class("label").Text(ctx.T.T("node.trend")).Close();
      h.Raw(n.Spark);
      return;
    case CardSlot::kVolume: h.Text(n.Volume.Text); return;
    case CardSlot::kWeight: h.Text(n.Weight.Text); return;
  }
}

bool CardMemo::Write(html::Html& h, const Ctx& ctx, const NodeVM& n,
                     std::span<const CardSlot> slots, html::ListLayout::Item& item) {
  MutexLock lock(&mu_);
  if (ctx.T.Lang != lang_) return false;
  const auto it = entries_.find(n.ID);
  if (it == entries_.end()) return false;
  const Entry& e = it->second;
  if (!std::ranges::equal(e.Slots, slots) || !SameFrame(e.Frame, n)) return false;
  item.Begin = static_cast<uint32_t>(h.Mark());
  item.Slots.clear();
  size_t from = 0;
  for (size_t i = 0; i < slots.size(); ++i) {
    h.RawPart(e.Statics, from, e.Cuts[i]);
    from = e.Cuts[i];
    const auto begin = static_cast<uint32_t>(h.Mark());
    WriteCardSlot(h, ctx, n, slots[i]);
    item.Slots.emplace_back(begin, static_cast<uint32_t>(h.Mark()));
  }
  h.RawPart(e.Statics, from, e.Statics.str().size());
  item.End = static_cast<uint32_t>(h.Mark());
  ++hits_;
  return true;
}

std::vector<bool> WriteCards(html::Html& h, const Ctx& ctx, std::span<const NodeVM> nodes,
                             CardMemo* memo, SlotsOf slotsOf, CardWriter write,
                             html::ListLayout& layout) {
  layout.Items.resize(nodes.size());
  // Growing a region of megabytes step by step would copy it several times.
  if (memo != nullptr) h.Reserve(h.Mark() + memo->RegionSize() + memo->RegionSize() / 8);
  std::vector<bool> written(nodes.size(), memo == nullptr);
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (memo == nullptr || !memo->Write(h, ctx, nodes[i], slotsOf(nodes[i]), layout.Items[i])) {
      write(h, ctx, nodes[i], layout.Items[i]);
      written[i] = true;
    }
  }
  return written;
}

void CardMemo::Keep(const html::Trusted& region, const html::ListLayout& layout,
                    std::span<const NodeVM> nodes, const std::vector<bool>& written,
                    std::string_view lang, SlotsOf slotsOf) {
  MutexLock lock(&mu_);
  regionSize_ = region.str().size();
  startKeeping(lang, nodes);
  for (size_t i = 0; i < nodes.size() && i < layout.Items.size(); ++i) {
    if (written[i]) keep(region, layout.Items[i], nodes[i], slotsOf(nodes[i]));
  }
}

size_t CardMemo::RegionSize() const {
  MutexLock lock(&mu_);
  return regionSize_;
}

size_t CardMemo::size() const {
  MutexLock lock(&mu_);
  return entries_.size();
}

uint64_t CardMemo::hits() const {
  MutexLock lock(&mu_);
  return hits_;
}

void CardMemo::startKeeping(std::string_view lang, std::span<const NodeVM> nodes) {
  if (lang != lang_) {
    entries_.clear();
    lang_ = std::string(lang);
  }
  // Nodes that left the cluster: let go of their cards once they are more
  // than the nodes listed.
  if (entries_.size() > nodes.size()) {
    std::unordered_set<int64_t> listed;
    listed.reserve(nodes.size());
    for (const NodeVM& n : nodes) listed.insert(n.ID);
    std::erase_if(entries_, [&listed](const auto& e) { return !listed.contains(e.first); });
  }
}

void CardMemo::keep(const html::Trusted& region, const html::ListLayout::Item& item,
                    const NodeVM& n, std::span<const CardSlot> slots) {
  // A writer and a slot list that disagree leave the card out.
  if (item.Slots.size() != slots.size()) {
    entries_.erase(n.ID);
    return;
  }
  Entry e;
  e.Frame = n;
  e.Frame.Spark = {};  // a slot's content, not compared
  e.Slots.assign(slots.begin(), slots.end());
  e.Statics = html::CutOut(region, item.Begin, item.End, item.Slots);
  e.Cuts.reserve(slots.size());
  uint32_t at = item.Begin;
  uint32_t cut = 0;
  for (const auto& [begin, end] : item.Slots) {
    cut += begin - at;
    e.Cuts.push_back(cut);
    at = end;
  }
  entries_.insert_or_assign(n.ID, std::move(e));
}

html::Trusted SparkMemo::Draw(int64_t id, std::span<const double> trend, bool warn) {
  MutexLock lock(&mu_);
  Entry& e = entries_[id];
  if (!e.Drawn || e.Warn != warn || !std::ranges::equal(e.Trend, trend)) {
    e.Drawn = true;
    e.Trend.assign(trend.begin(), trend.end());
    e.Warn = warn;
    e.SVG = svg::SparkSVG(trend, warn);
  }
  return e.SVG;
}

void SparkMemo::Keep(std::span<const model::Node> nodes) {
  MutexLock lock(&mu_);
  if (entries_.size() <= nodes.size()) return;
  std::unordered_set<int64_t> listed;
  listed.reserve(nodes.size());
  for (const model::Node& n : nodes) listed.insert(n.ID);
  std::erase_if(entries_, [&listed](const auto& e) { return !listed.contains(e.first); });
}

std::optional<html::Trusted> MapMemo::Find(const MapInputs& inputs) const {
  MutexLock lock(&mu_);
  if (!inputs_ || *inputs_ != inputs) return std::nullopt;
  return map_;
}

void MapMemo::Keep(MapInputs inputs, html::Trusted map) {
  MutexLock lock(&mu_);
  inputs_ = std::move(inputs);
  map_ = std::move(map);
}

}  // namespace tarvolin::pages
