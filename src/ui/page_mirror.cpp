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
  size_t n = 0;
  for (const html::DiffOp& op : ops) n += 16 + 4 * op.Path.size() + op.Name.size() + op.Value.size();
  return n;
}

}  // namespace

nlohmann::json PageMirror::Encode(const std::vector<pages::Patch>& patches) {
  nlohmann::json list = nlohmann::json::array();
  for (const pages::Patch& p : patches) {
    if (!p.InPlace) {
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
      std::vector<html::DiffOp> ops = html::DiffMarkup(it->second.html, html);
      if (ops.empty()) continue;
      if (Weight(ops) < html.size()) {
        const uint64_t version = nextVersion_++;
        nlohmann::json edits = nlohmann::json::array();
        for (const html::DiffOp& op : ops) edits.push_back(ToJSON(op));
        list.push_back({{"selector", p.Selector},
                        {"ops", std::move(edits)},
                        {"base", it->second.version},
                        {"v", version}});
        it->second = Shown{html, version};
        continue;
      }
    }
    const uint64_t version = nextVersion_++;
    nlohmann::json whole = pages::ToJSON(p);
    whole["v"] = version;
    list.push_back(std::move(whole));
    shown_[p.Selector] = Shown{html, version};
  }
  return list;
}

}  // namespace tarvolin::ui
