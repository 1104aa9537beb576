// What changed between two renderings of one region, as edits the page can
// apply in place: the attributes that changed and the inner markup of the
// innermost elements whose content changed, each addressed by its path of
// element children from the region's element. A refresh of a large view then
// sends a few figures instead of the whole region, and the elements that did
// not change stay as they are (focus, hover, scroll and layout included).
//
// Both renderings must come from Html (attributes quoted, text escaped, no
// comments) and parse without the HTML parser moving elements around (tables
// write their tbody): then applying the edits to the DOM of `before` yields
// the DOM of `after`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvolin::html {

struct DiffOp {
  enum class Kind : uint8_t {
    kInner,       // Value is the element's new inner markup
    kSetAttr,     // Name is set to Value (unescaped)
    kRemoveAttr,  // Name is removed
  };

  // Indexes among element children (text does not count), from the region's
  // element; empty for the region itself.
  std::vector<uint32_t> Path;
  Kind Op = Kind::kInner;
  std::string Name;
  std::string Value;

  bool operator==(const DiffOp&) const = default;
};

// The edits, in document order, that turn the region whose inner markup is
// `before` into one whose inner markup is `after`; none when both are the
// same. Where the two differ in structure (another element, another number
// of children, mixed text and elements whose text changed) the nearest
// element around the difference gets its whole inner markup, at worst the
// region itself (one kInner edit with an empty path). An element whose inner
// markup is sent carries no other edit inside it.
std::vector<DiffOp> DiffMarkup(std::string_view before, std::string_view after);

// The path, from the element `markup` starts with, of the element whose
// start tag ends at byte `offset`; none when no start tag ends there.
std::optional<std::vector<uint32_t>> ContentPath(std::string_view markup, size_t offset);

}  // namespace tarvolin::html
