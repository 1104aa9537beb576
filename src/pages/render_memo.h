// What the node views drew last, for drawing the next refresh cheaply: each
// node's card and tile cut at its slots (the figures, the gauge's fill, the
// trend), and the cluster map. A card whose markup outside its slots would be
// the same (the same node, state, badges, classes, buttons, language) is
// written from its cut markup with only its slots drawn again; the map is
// written again as it was when everything it is drawn from is the same. A
// render with a memo writes exactly what one without it writes.
//
// The controller keeps one for the life of the page and puts it in the Ctx of
// its renders; renders without one draw everything. Renders on several
// threads may share it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/mutex.h"
#include "html/html.h"
#include "html/list_diff.h"
#include "pages/node_vm.h"
#include "svg/topology.h"

namespace tarvolin::pages {

// The contents of a card's or tile's slots, in the order its writer marks
// them. Each is written the same way by the writer and by the memo.
enum class CardSlot : uint8_t {
  kUsers,
  kThroughput,
  kRPS,
  kRTotal,  // "(" total ")"
  kLatency,
  kLoad,
  kGauge,  // the gauge's fill
  kTrend,  // the trend's label and sparkline
  kVolume,
  kWeight,
};

// Writes the content of `slot` of the node `n`'s card or tile.
void WriteCardSlot(html::Html& h, const Ctx& ctx, const NodeVM& n, CardSlot slot);

// The slots of a node's card, tile or row, in the order its writer marks
// them; and its writer, which records the card's bounds and slots in the item.
using SlotsOf = std::span<const CardSlot> (*)(const NodeVM&);
using CardWriter = void (*)(html::Html&, const Ctx&, const NodeVM&, html::ListLayout::Item&);

class CardMemo;

// Writes the cards of `nodes` into `h` as the items of `layout`, each from
// `memo` (none: no memo) where it can be, else whole with `write`. Returns
// which were written whole, for CardMemo::Keep once the region is finished.
std::vector<bool> WriteCards(html::Html& h, const Ctx& ctx, std::span<const NodeVM> nodes,
                             CardMemo* memo, SlotsOf slotsOf, CardWriter write,
                             html::ListLayout& layout);

// The cards of one list (the topology view's cards, the nodes view's tiles
// or the node table's rows).
class CardMemo {
 public:
  // Writes the card of `n`, whose slots are `slots`, from the memo into `h`
  // and records its bounds and slots in `item`; false, writing nothing, when
  // the memo has no card of `n` with the same frame in `lang`.
  bool Write(html::Html& h, const Ctx& ctx, const NodeVM& n, std::span<const CardSlot> slots,
             html::ListLayout::Item& item) EXCLUDES(mu_);

  // Keeps the cards of `region` whose `written[i]` is set (written whole,
  // not from the memo): `layout.Items[i]` is the card of `nodes[i]`, with
  // the slots `slotsOf(nodes[i])`. Cards of nodes no longer listed are let go.
  void Keep(const html::Trusted& region, const html::ListLayout& layout,
            std::span<const NodeVM> nodes, const std::vector<bool>& written,
            std::string_view lang, SlotsOf slotsOf) EXCLUDES(mu_);

  // The length of the last region kept: about the next one's.
  size_t RegionSize() const EXCLUDES(mu_);

  // The cards kept, and how many cards were written from the memo.
  size_t size() const EXCLUDES(mu_);
  uint64_t hits() const EXCLUDES(mu_);

 private:
  struct Entry {
    NodeVM Frame;
    std::vector<CardSlot> Slots;
    // The card's markup without its slots' contents; Cuts[i] is where the
    // content of slot i went.
    html::Trusted Statics;
    std::vector<uint32_t> Cuts;
  };

  void startKeeping(std::string_view lang, std::span<const NodeVM> nodes) REQUIRES(mu_);
  void keep(const html::Trusted& region, const html::ListLayout::Item& item, const NodeVM& n,
            std::span<const CardSlot> slots) REQUIRES(mu_);

  mutable Mutex mu_;
  std::string lang_ GUARDED_BY(mu_);
  std::unordered_map<int64_t, Entry> entries_ GUARDED_BY(mu_);
  uint64_t hits_ GUARDED_BY(mu_) = 0;
  size_t regionSize_ GUARDED_BY(mu_) = 0;
};

// Everything the cluster map is drawn from; the map texts follow the
// language.
struct MapInputs {
  std::string Lang;
  std::string Title;
  std::string Subtitle;
  std::vector<svg::TopoNode> Nodes;
  std::string BalancerClass;

  bool operator==(const MapInputs&) const = default;
};

// The last cluster map drawn.
class MapMemo {
 public:
  // The map drawn from `inputs` when it is the last one kept.
  std::optional<html::Trusted> Find(const MapInputs& inputs) const EXCLUDES(mu_);
  void Keep(MapInputs inputs, html::Trusted map) EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::optional<MapInputs> inputs_ GUARDED_BY(mu_);
  html::Trusted map_ GUARDED_BY(mu_);
};

// The last sparkline drawn of each node's trend.
class SparkMemo {
 public:
  // The sparkline of `trend` for the node `id`, drawn again only when the
  // trend or its colour changed since the last one of that node.
  html::Trusted Draw(int64_t id, std::span<const double> trend, bool warn) EXCLUDES(mu_);
  // Lets go of the sparklines of nodes other than `nodes` once they are more.
  void Keep(std::span<const model::Node> nodes) EXCLUDES(mu_);

 private:
  struct Entry {
    bool Drawn = false;
    std::vector<double> Trend;
    bool Warn = false;
    html::Trusted SVG;
  };
  Mutex mu_;
  std::unordered_map<int64_t, Entry> entries_ GUARDED_BY(mu_);
};

class RenderMemo {
 public:
  CardMemo Cards;  // the topology view's node cards
  CardMemo Tiles;  // the nodes view's tiles
  CardMemo Rows;   // the node table's rows
  MapMemo Map;
  SparkMemo Sparks;
};

}  // namespace tarvolin::pages
