// Edits for a region that is a list of like items: node cards, tiles, table
// rows. Their writer marks where each item is and, inside it, the elements
// whose content changes from refresh to refresh (its slots: figures, gauges,
// trends). When only slot contents changed, the diff compares those few
// bytes and nothing else, so a refresh that changes one figure of every node
// costs little more than comparing the rest of the markup byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "html/diff.h"

namespace tarvolin::html {

struct ListLayout {
  struct Item {
    // The item element's whole markup, as offsets in the region's markup.
    uint32_t Begin = 0;
    uint32_t End = 0;
    // The inner markup of elements of the item, in document order, as
    // offsets in the region's markup; each starts right after its element's
    // start tag and ends right before its end tag.
    std::vector<std::pair<uint32_t, uint32_t>> Slots;

    bool operator==(const Item&) const = default;
  };

  // The path, from the region's element, of the element whose element
  // children are the items, all of them and in order.
  std::vector<uint32_t> Parent;
  std::vector<Item> Items;

  bool operator==(const ListLayout&) const = default;
};

// The paths of each item's slots, from the item's element, as a diff found
// them: they change only with an item's markup outside its slots, so they
// are kept from one diff of a region to the next.
using SlotPaths = std::vector<std::vector<std::vector<uint32_t>>>;

// The edits that turn the region `before` into `after`, item by item: only
// the slots of an item whose markup outside them did not change are
// compared, any other item is compared whole. None (the caller compares the
// regions whole) when the two lists differ in anything but their items'
// markup: another number of items, another parent, other markup around them,
// or an item that would have to be replaced rather than edited. `paths`
// holds the slot paths of `before` and is updated to those of `after`.
std::optional<std::vector<DiffOp>> DiffList(std::string_view before, const ListLayout& was,
                                            std::string_view after, const ListLayout& is,
                                            SlotPaths& paths);

}  // namespace tarvolin::html
