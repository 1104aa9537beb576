/*
 * Turns rendered region markup into the patch list sent to the page. PatchList collects patches in
 * call order and keeps only the first failure. After it, further calls are ignored and the
 * collected patches are dropped, so Finish yields either every patch or that one error.
 * EncodePatches writes the list as one JSON array, escaped for embedding in a script.
 */
#include "pages/patch.h"

#include "base/script_escape.h"

#include <cstdio>

namespace tarvolin::pages {

// Example: "1a" becomes "#\31 a" (hex of '1' plus a terminating space), "-2x" becomes "#-\32 x",
// and "a.b" becomes "#a\.b".
std::string IdSelector(std::string_view id) {
  // CSS.escape of the page script's world: control characters and a leading
  // digit become hex escapes, other ASCII punctuation a backslash escape;
  // bytes of multi-byte UTF-8 stay as they are.
  std::string out = "#";
  for (size_t i = 0; i < id.size(); ++i) {
    const auto c = static_cast<unsigned char>(id[i]);
    const bool digit = c >= '0' && c <= '9';
    if (c == 0) {
      out += "\xEF\xBF\xBD";
    } else if (c < 0x20 || c == 0x7F || (digit && (i == 0 || (i == 1 && id[0] == '-')))) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%x ", c);
      out += buf;
    } else if (i == 0 && c == '-' && id.size() == 1) {
      out += "\\-";
    } else if (c >= 0x80 || c == '-' || c == '_' || digit || (c >= 'a' && c <= 'z') ||
               (c >= 'A' && c <= 'Z')) {
      out += static_cast<char>(c);
    } else {
      out += '\\';
      out += static_cast<char>(c);
    }
  }
  return out;
}

nlohmann::json ToJSON(const Patch& patch) {
  nlohmann::json j = {{"selector", patch.Selector}, {"html", patch.HTML.str()}};
  if (!patch.Mode.empty()) j["mode"] = patch.Mode;
  // An empty mode and a zero max are left out of the JSON.
  if (patch.Max != 0) j["max"] = patch.Max;
  return j;
}

std::string EncodePatches(const std::vector<Patch>& patches) {
  nlohmann::json list = nlohmann::json::array();
  for (const Patch& p : patches) list.push_back(ToJSON(p));
  // The replace handler substitutes invalid UTF-8 in the markup instead of making dump throw.
  const std::string text = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return EscapeJSONForScript(text);
}

void PatchList::add(std::string_view elementId, Result<Trusted> html, std::string_view mode, int max,
                    bool inPlace) {
  if (err_) return;
  if (!html) {
    err_ = std::move(html.error());
    patches_.clear();
    return;
  }
  patches_.push_back(
      Patch{IdSelector(elementId), std::move(*html), std::string(mode), max, inPlace});
}

void PatchList::Replace(std::string_view elementId, Result<Trusted> html) {
  add(elementId, std::move(html), {}, 0, false);
}

void PatchList::Refresh(std::string_view elementId, Result<Trusted> html) {
  add(elementId, std::move(html), {}, 0, true);
}

void PatchList::Refresh(std::string_view elementId, Result<Listed> list) {
  if (!list) {
    add(elementId, Fail(std::move(list).error()), {}, 0, true);
    return;
  }
  add(elementId, std::move(list->HTML), {}, 0, true);
  // back() is the patch that add just pushed; when add failed nothing was pushed, so the layout is
  // attached only on success.
  if (!err_) patches_.back().Layout = std::move(list->Layout);
}

void PatchList::Prepend(std::string_view elementId, Result<Trusted> html, int max) {
  add(elementId, std::move(html), kModePrepend, max, false);
}

void PatchList::Add(Patch patch) {
  if (!err_) patches_.push_back(std::move(patch));
}

void PatchList::Append(Result<std::vector<Patch>> patches) {
  if (err_) return;
  if (!patches) {
    err_ = std::move(patches.error());
    patches_.clear();
    return;
  }
  for (Patch& p : *patches) patches_.push_back(std::move(p));
}

Result<std::vector<Patch>> PatchList::Finish() && {
  if (err_) return Fail(std::move(*err_));
  return std::move(patches_);
}

}  // namespace tarvolin::pages
