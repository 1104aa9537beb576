// Region updates for the live page. After the first full render the
// controller refreshes single regions (an element with a fixed id) through a
// list of patches that the page script's __patch applies in order. A region
// refreshed InPlace reaches the page as the edits from what the page shows
// (ui/page_mirror.h) rather than whole, once the page has it. Every
// patch builder of a view returns its whole list or, on the first render
// error, no patches and that error (PatchList does the bookkeeping).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "html/list_diff.h"
#include "pages/markup.h"

namespace tarvolin::pages {

inline constexpr std::string_view kModePrepend = "prepend";

// The markup of a region that is a list, with where its items are.
struct Listed {
  Trusted HTML;
  html::ListLayout Layout;
};

struct Patch {
  std::string Selector;  // an id selector, "#r-lb"
  Trusted HTML;          // the region's new inner markup
  std::string Mode;      // "" replaces the content; "prepend" inserts before the first child
  int Max = 0;           // with "prepend": most child elements kept; 0 means no limit
  bool InPlace = false;  // replaces the content, sent as edits where the page has the region
  html::ListLayout Layout = {};  // an InPlace region that is a list: where its items are

  bool operator==(const Patch&) const = default;
};

// "#" and `elementId` escaped as a CSS identifier, so the selector names
// exactly that id whatever characters a profile or node id holds.
std::string IdSelector(std::string_view elementId);

// {"selector", "html"} plus "mode" when not empty and "max" when not 0.
nlohmann::json ToJSON(const Patch& patch);

// The JSON array of a patch list as the argument of the page's __patch. It
// is also safe inside script text: "<", ">", "&", U+2028 and U+2029 are
// written as \u escapes, and invalid UTF-8 in the markup becomes U+FFFD.
std::string EncodePatches(const std::vector<Patch>& patches);

// Gathers the patches of one builder; the first failed render discards the
// list. Typical use:
//   PatchList list;
//   list.Replace("r-lb", RenderLB(vm));
//   return std::move(list).Finish();
class PatchList {
 public:
  void Replace(std::string_view elementId, Result<Trusted> html);
  // Replaces the content of a region that is refreshed often and changes
  // little: the page updates what changed in place.
  void Refresh(std::string_view elementId, Result<Trusted> html);
  void Refresh(std::string_view elementId, Result<Listed> list);
  void Prepend(std::string_view elementId, Result<Trusted> html, int max);
  void Add(Patch patch);
  // Adds every patch of another builder's result, or takes its error.
  void Append(Result<std::vector<Patch>> patches);
  bool failed() const { return err_.has_value(); }

  Result<std::vector<Patch>> Finish() &&;

 private:
  void add(std::string_view elementId, Result<Trusted> html, std::string_view mode, int max,
           bool inPlace);

  std::vector<Patch> patches_;
  std::optional<Error> err_;
};

}  // namespace tarvolin::pages
