// Records where a list item and its slots are while the item's writer goes
// (html/list_diff.h): the item's bounds from construction to destruction, a
// slot from BeginSlot, right after its element's start tag, to EndSlot,
// right before its end tag. Without an item it records nothing.
#pragma once

#include <cstdint>

#include "html/list_diff.h"
#include "pages/markup.h"

namespace tarvolin::pages {

class ItemMarks {
 public:
  ItemMarks(Html& h, html::ListLayout::Item* item) : h_(h), item_(item) {
    if (item_ != nullptr) item_->Begin = mark();
  }
  ~ItemMarks() {
    if (item_ != nullptr) item_->End = mark();
  }
  ItemMarks(const ItemMarks&) = delete;
  ItemMarks& operator=(const ItemMarks&) = delete;

  void BeginSlot() {
    if (item_ == nullptr) return;
    const uint32_t at = mark();
    item_->Slots.emplace_back(at, at);
  }
  void EndSlot() {
    if (item_ != nullptr) item_->Slots.back().second = mark();
  }

 private:
  uint32_t mark() { return static_cast<uint32_t>(h_.Mark()); }

  Html& h_;
  html::ListLayout::Item* item_;
};

}  // namespace tarvolin::pages
