// What the page shows of the regions refreshed in place (pages::Patch's
// InPlace), so that a refresh sends only the edits from there: a region the
// page does not have yet goes whole with a version, later ones as the edits
// from that version to the next (html::DiffMarkup), and an unchanged region
// not at all. The page applies edits only to the version they start from
// and otherwise asks for the view again (Controller::Redraw), so a page that
// lost track (a new document, a replaced content, a missed event) never
// shows a mix of two renderings.
//
// Not thread-safe: the controller encodes and pushes under one lock, so that
// the page gets the lists in the order their versions were made.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "html/list_diff.h"

namespace tarvolin::pages {
struct Patch;
}

namespace tarvolin::ui {

class PageMirror {
 public:
  // The JSON list for the page's __patch: InPlace patches as above, the
  // others as pages::ToJSON. A patch that replaces "#content" makes every
  // region unknown, any other one the region it replaces. Empty when there
  // is nothing to send.
  // The regions' markup and layouts are taken over as the versions shown.
  nlohmann::json Encode(std::vector<pages::Patch> patches);

  // The page's content or whole document was replaced: no region is known.
  void Forget() { shown_.clear(); }

  // The page's content was just replaced by markup that holds the InPlace
  // regions of `patches` exactly as they are there: each becomes known at a
  // new version, so that the next refresh sends edits instead of the region
  // again. The selectors and their versions, {"#r-nodes": 7, ...}, for the
  // page to mark the regions with as it sets the content. The regions'
  // markup and layouts are taken over, as Encode takes them.
  nlohmann::json Adopt(std::vector<pages::Patch> patches);

 private:
  struct Shown {
    std::string html;
    uint64_t version = 0;
    html::ListLayout layout;  // of html, when the region is a list
    html::SlotPaths paths;    // found in html by earlier diffs
  };

  std::map<std::string, Shown, std::less<>> shown_;  // by selector
  uint64_t nextVersion_ = 1;
};

}  // namespace tarvolin::ui
