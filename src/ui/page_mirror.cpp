/*
 * Keeps, for each selector, the markup, list layout and version last sent to the page for a region
 * refreshed in place. Adopt records regions that arrived inside new content. Encode compares each
 * new rendering with that record: it sends edits when they cost less than the markup and the whole
 * region otherwise, then moves the record forward.
 */
#include "ui/page_mirror.h"

#include <utility>

#include "html/diff.h"
#include "pages/patch.h"

namespace tarvolin::ui {
namespace {

constexpr std::string_view kContent = "#content";

// [path, "h", markup], [path, "a", name, value] or [path, "a", name].
nlohmann::json ToJSON(const html::DiffOp& op) {
  nlohmann::json j = nlohmann::json::array({op.Path});
  switch (op.Op) {
    case html::DiffOp::Kind::kInner:
      j.push_back("h");
      j.push_back(op.Value);
      break;
    case html::DiffOp::Kind::kSetAttr:
      j.push_back("a");
      j.push_back(op.Name);
      j.push_back(op.Value);
      break;
    case html::DiffOp::Kind::kRemoveAttr:
      j.push_back("a");
      j.push_back(op.Name);
      break;
  }
  return j;
}

// About what the edits cost the page to receive, against the region's size.
size_t Weight(const std::vector<html::DiffOp>& ops) {
  // Each op counts 16, plus 4 per path step, plus its name and value. An op with a three-step
  // path, name "class" and value "x" weighs 16 + 12 + 5 + 1 = 34.
  size_t n = 0;
  for (const html::DiffOp& op : ops) n += 16 + 4 * op.Path.size() + op.Name.size() + op.Value.size();
  return n;
}

}  // namespace

nlohmann::json PageMirror::Adopt(std::vector<pages::Patch> patches) {
  nlohmann::json versions = nlohmann::json::object();
  for (pages::Patch& p : patches) {
    // Patches not refreshed in place are left out of both the result and the record.
    if (!p.InPlace) continue;
    const uint64_t version = nextVersion_++;
    shown_[p.Selector] = Shown{std::move(p.HTML).str(), version, std::move(p.Layout), {}};
    versions[p.Selector] = version;
  }
  return versions;
}

nlohmann::json PageMirror::Encode(std::vector<pages::Patch> patches) {
  nlohmann::json list = nlohmann::json::array();
  for (pages::Patch& p : patches) {
    if (!p.InPlace) {
      // Replacing the content drops every region. Any other patch drops only its own record, and
      // only when it has no Mode; a patch with a Mode leaves the record as it was.
      if (p.Selector == kContent) {
        Forget();
      } else if (p.Mode.empty()) {
        shown_.erase(p.Selector);
      }
      list.push_back(pages::ToJSON(p));
      continue;
    }
    const std::string& html = p.HTML.str();
    auto it = shown_.find(p.Selector);
    if (it != shown_.end()) {
      Shown& shown = it->second;
      // A list compares item by item, and only the slots of items whose
      // other markup is unchanged; anything else compares whole.
      std::optional<std::vector<html::DiffOp>> listed;
      if (!p.Layout.Items.empty() && !shown.layout.Items.empty()) {
        listed = html::DiffList(shown.html, shown.layout, html, p.Layout, shown.paths);
      }
      std::vector<html::DiffOp> ops =
          listed ? *std::move(listed) : html::DiffMarkup(shown.html, html);
      // An unchanged region is not sent and keeps its version.
      if (ops.empty()) continue;
      // Edits go only when they are cheaper than the markup: a 200-byte region changed by ops
      // weighing 34 gets edits, while ops weighing 250 send it whole.
      if (Weight(ops) < html.size()) {
        const uint64_t version = nextVersion_++;
        nlohmann::json edits = nlohmann::json::array();
        for (const html::DiffOp& op : ops) edits.push_back(ToJSON(op));
        list.push_back({{"selector", p.Selector},
                        {"ops", std::move(edits)},
                        {"base", shown.version},
                        {"v", version}});
        // Only the list diff is given paths. After a whole-markup diff the old paths were found in
        // markup no longer shown, so they are dropped.
        if (!listed) shown.paths.clear();
        shown.html = std::move(p.HTML).str();
        shown.version = version;
        shown.layout = std::move(p.Layout);
        continue;
      }
    }
    // Reached both for a region with no record and when edits would cost more than the markup;
    // either way the page gets a fresh base version.
    const uint64_t version = nextVersion_++;
    nlohmann::json whole = pages::ToJSON(p);
    whole["v"] = version;
    list.push_back(std::move(whole));
    shown_[p.Selector] = Shown{std::move(p.HTML).str(), version, std::move(p.Layout), {}};
  }
  return list;
}

}  // namespace tarvolin::ui
