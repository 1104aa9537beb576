/*
 * Diffs two renderings of a list region item by item, once the markup around the items matches. An
 * item whose markup outside its slots is unchanged has only its changed slots diffed, each slot's
 * edits prefixed with the paths of its item and of its slot element. Any other item is diffed
 * whole as a one-element region. Slot paths are found with ContentPath and kept in the caller's
 * SlotPaths, which is cleared whenever the result is nullopt.
 */
#include "html/list_diff.h"

#include <cstddef>
#include <string_view>
#include <utility>

namespace tarvolin::html {
namespace {

std::string_view Range(std::string_view s, uint32_t begin, uint32_t end) {
  return s.substr(begin, end - begin);
}

bool InBounds(std::string_view s, const ListLayout& l) {
  uint32_t at = 0;
  for (const ListLayout::Item& item : l.Items) {
    // Items must follow one another without overlap inside the markup, and slots likewise inside
    // their item, so every Range below has begin <= end.
    if (item.Begin < at || item.End < item.Begin || item.End > s.size()) return false;
    uint32_t slotAt = item.Begin;
    for (const auto& [b, e] : item.Slots) {
      if (b < slotAt || e < b || e > item.End) return false;
      slotAt = e;
    }
    at = item.End;
  }
  return true;
}

// The markup around the items, the same in both.
bool SameFrame(std::string_view a, const ListLayout& la, std::string_view b,
               const ListLayout& lb) {
  uint32_t aAt = 0;
  uint32_t bAt = 0;
  // The caller has checked that both lists have the same number of items. The gaps before each
  // item and the markup after the last one are compared.
  for (size_t i = 0; i < la.Items.size(); ++i) {
    if (Range(a, aAt, la.Items[i].Begin) != Range(b, bAt, lb.Items[i].Begin)) return false;
    aAt = la.Items[i].End;
    bAt = lb.Items[i].End;
  }
  return a.substr(aAt) == b.substr(bAt);
}

// The item's markup outside its slots, the same in both.
bool SameShape(std::string_view a, const ListLayout::Item& ia, std::string_view b,
               const ListLayout::Item& ib) {
  if (ia.Slots.size() != ib.Slots.size()) return false;
  uint32_t aAt = ia.Begin;
  uint32_t bAt = ib.Begin;
  for (size_t j = 0; j < ia.Slots.size(); ++j) {
    if (Range(a, aAt, ia.Slots[j].first) != Range(b, bAt, ib.Slots[j].first)) return false;
    aAt = ia.Slots[j].second;
    bAt = ib.Slots[j].second;
  }
  return Range(a, aAt, ia.End) == Range(b, bAt, ib.End);
}

// Moves `ops` to `out`, each path's first `drop` indexes replaced by `prefix`.
void Rebase(std::vector<DiffOp>& ops, const std::vector<uint32_t>& prefix, size_t drop,
            std::vector<DiffOp>& out) {
  for (DiffOp& op : ops) {
    std::vector<uint32_t> path = prefix;
    // A whole item is diffed as a region holding only that element, so its paths start with 0.
    // Dropping that index and putting the parent path plus the item's index in its place addresses
    // the item in the real region.
    path.insert(path.end(), op.Path.begin() + static_cast<std::ptrdiff_t>(drop), op.Path.end());
    op.Path = std::move(path);
    out.push_back(std::move(op));
  }
}

}  // namespace

std::optional<std::vector<DiffOp>> DiffList(std::string_view before, const ListLayout& was,
                                            std::string_view after, const ListLayout& is,
                                            SlotPaths& paths) {
  const size_t n = is.Items.size();
  if (n == 0 || was.Items.size() != n || was.Parent != is.Parent || !InBounds(before, was) ||
      !InBounds(after, is) || !SameFrame(before, was, after, is)) {
    paths.clear();
    return std::nullopt;
  }
  paths.resize(n);
  std::vector<DiffOp> out;
  std::vector<uint32_t> prefix = is.Parent;
  prefix.push_back(0);
  for (size_t i = 0; i < n; ++i) {
    const ListLayout::Item& a = was.Items[i];
    const ListLayout::Item& b = is.Items[i];
    prefix.back() = static_cast<uint32_t>(i);
    const std::string_view item = Range(after, b.Begin, b.End);
    if (!SameShape(before, a, after, b)) {
      // The item compared whole, as a region holding just that element.
      std::vector<DiffOp> ops = DiffMarkup(Range(before, a.Begin, a.End), item);
      for (const DiffOp& op : ops) {
        // An empty path means the item element itself would be replaced, which this diff does not
        // send, so the whole region is compared instead.
        if (op.Path.empty()) {
          paths.clear();
          return std::nullopt;
        }
      }
      Rebase(ops, prefix, 1, out);
      paths[i].clear();
      continue;
    }
    for (size_t j = 0; j < b.Slots.size(); ++j) {
      const std::string_view was_ = Range(before, a.Slots[j].first, a.Slots[j].second);
      const std::string_view is_ = Range(after, b.Slots[j].first, b.Slots[j].second);
      if (was_ == is_) continue;
      // Paths are looked up only when some slot of the item changed, and a cached list of the
      // right length is reused.
      if (paths[i].size() != b.Slots.size()) {
        paths[i].clear();
        for (const auto& slot : b.Slots) {
          // The offset is relative to the item's markup, so the path starts at the item element.
          std::optional<std::vector<uint32_t>> p = ContentPath(item, slot.first - b.Begin);
          if (!p) {
            paths.clear();
            return std::nullopt;
          }
          paths[i].push_back(*std::move(p));
        }
      }
      std::vector<uint32_t> at = prefix;
      at.insert(at.end(), paths[i][j].begin(), paths[i][j].end());
      std::vector<DiffOp> ops = DiffMarkup(was_, is_);
      Rebase(ops, at, 0, out);
    }
  }
  return out;
}

}  // namespace tarvolin::html
