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
  nlohmann::json Encode(const std::vector<pages::Patch>& patches);

  // The page's content or whole document was replaced: no region is known.
  void Forget() { shown_.clear(); }

 private:
  struct Shown {
    std::string html;
    uint64_t version = 0;
  };

  std::map<std::string, Shown, std::less<>> shown_;  // by selector
  uint64_t nextVersion_ = 1;
};

}  // namespace tarvolin::ui
