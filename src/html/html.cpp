/*
 * Builds markup in one string as calls arrive. Open writes a start tag and leaves it open for
 * attribute calls, and the next Text, Raw, Open, Close, Mark or Finish ends it with '>'. Names of
 * open non-void elements are stacked so Close writes the matching end tag. Each writing call
 * checks failed() first, so after an error the output stops growing and Finish returns that error.
 */
#include "html/html.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "web/page_assets.h"

namespace tarvolin::html {
namespace {

// True when `body` holds "</" + tag in any case, which would end its raw-text
// element early.
bool ContainsEndTag(std::string_view body, std::string_view tag) {
  // Only the tag's letters after "</" are compared, so "</scripts" also counts for script.
  for (size_t pos = body.find("</"); pos != std::string_view::npos; pos = body.find("</", pos + 2)) {
    if (rules::EqualsFold(body.substr(pos + 2, tag.size()), tag)) return true;
  }
  return false;
}

// The characters AppendEscaped replaces, by byte value.
constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> t{};
  // Only these five bytes are marked; every other byte, non-ASCII UTF-8 included, is copied as it
  // is.
  for (unsigned char c : std::string_view("&<>\"'")) t[c] = true;
  return t;
}();

std::string_view Entity(char c) {
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    default: return "&#39;";  // the apostrophe, the last one kEscaped holds
  }
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  // Most texts hold nothing to escape and go in one piece.
  size_t start = 0;
  // Unmarked runs are appended as slices: for "a<b" the loop appends "a", then "&lt;", and the
  // final append adds "b".
  for (size_t i = 0; i < text.size(); ++i) {
    if (!kEscaped[static_cast<unsigned char>(text[i])]) continue;
    out.append(text.data() + start, i - start);
    out += Entity(text[i]);
    start = i + 1;
  }
  out.append(text.data() + start, text.size() - start);
}

Trusted EscapeText(std::string_view text) {
  Html h;
  h.Text(text);
  return *std::move(h).Finish();  // text alone cannot fail
}

Html& Html::Doctype() {
  if (failed()) return *this;
  endStartTag();
  out_ += "<!DOCTYPE html>";
  return *this;
}

Html& Html::Open(Tag tag) {
  if (failed()) return *this;
  endStartTag();
  out_ += '<';
  out_ += tag.name();
  // A void element is never pushed, so it needs no Close and the next Close ends its parent.
  if (!tag.isVoid()) open_.push_back(tag.name());
  inStartTag_ = true;
  styled_ = false;
  return *this;
}

size_t Html::Mark() {
  // Ending the start tag first makes the offset point just after its '>', where the element's
  // content begins, as list slots expect.
  endStartTag();
  return out_.size();
}

Html& Html::Close() {
  if (failed()) return *this;
  if (open_.empty()) return Fail(Error("html: close without an open element"));
  // An element with no content still gets its '>' before the end tag: Open("td") then Close writes
  // "<td></td>".
  endStartTag();
  out_ += "</";
  out_ += open_.back();
  out_ += '>';
  open_.pop_back();
  return *this;
}

bool Html::beginAttr(std::string_view name) {
  if (failed()) return false;
  if (!inStartTag_) {
    Fail(Error("html: attribute " + std::string(name) + " outside a start tag"));
    return false;
  }
  out_ += ' ';
  return true;
}

void Html::endStartTag() {
  if (!inStartTag_) return;
  out_ += '>';
  inStartTag_ = false;
}

Html& Html::Attr(AttrName name, std::string_view value) {
  if (!beginAttr(name.name())) return *this;
  out_ += name.name();
  out_ += "=\"";
  AppendEscaped(out_, value);
  out_ += '"';
  return *this;
}

Html& Html::attrNumber(std::string_view prefix, std::string_view name, const std::string& digits) {
  if (!beginAttr(name)) return *this;
  out_ += prefix;
  out_ += name;
  out_ += "=\"";
  // Digits come only from std::to_string or the formatted double, so they need no escaping.
  out_ += digits;
  out_ += '"';
  return *this;
}

Html& Html::Attr(AttrName name, double value) {
  std::string text = "0";
  if (std::isfinite(value)) {
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, "%.2f", value);
    text.assign(buf, static_cast<size_t>(n));
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    if (text == "-0") text = "0";
  }
  return attrNumber({}, name.name(), text);
}

Html& Html::Flag(AttrName name) {
  if (beginAttr(name.name())) out_ += name.name();
  return *this;
}

Html& Html::Data(DataName name, std::string_view value) {
  if (!beginAttr(name.name())) return *this;
  out_ += "data-";
  out_ += name.name();
  out_ += "=\"";
  AppendEscaped(out_, value);
  out_ += '"';
  return *this;
}

Html& Html::Act(PageFunction fn) {
  if (!beginAttr("data-act")) return *this;
  out_ += "data-act=\"";
  out_ += fn.name();
  out_ += '"';
  return *this;
}

Html& Html::StyleWidthPct(double percent) {
  if (!beginAttr("style")) return *this;
  if (styled_) return Fail(Error("html: second style on one element"));
  styled_ = true;
  // 42.6 gives 43, 150 gives 100, -3 gives 0.
  const double clamped = std::isfinite(percent) ? std::clamp(std::round(percent), 0.0, 100.0) : 0.0;
  out_ += "style=\"width:";
  out_ += std::to_string(static_cast<int>(clamped));
  out_ += "%\"";
  return *this;
}

Html& Html::StyleBackground(Color color) {
  if (!beginAttr("style")) return *this;
  if (styled_) return Fail(Error("html: second style on one element"));
  styled_ = true;
  out_ += "style=\"background:";
  out_ += color.value();
  out_ += '"';
  return *this;
}

Html& Html::Text(std::string_view text) {
  if (failed()) return *this;
  endStartTag();
  AppendEscaped(out_, text);
  return *this;
}

Html& Html::Raw(const Trusted& markup) {
  if (failed()) return *this;
  endStartTag();
  out_ += markup.str();
  return *this;
}

Html& Html::RawPart(const Trusted& markup, size_t begin, size_t end) {
  if (failed()) return *this;
  endStartTag();
  // begin must not exceed end, and std::string::append throws when begin lies past the markup's
  // end.
  out_.append(markup.str(), begin, end - begin);
  return *this;
}

Trusted CutOut(const Trusted& markup, size_t begin, size_t end,
               std::span<const std::pair<uint32_t, uint32_t>> holes) {
  std::string out;
  out.reserve(end - begin);
  size_t from = begin;
  for (const auto& [holeBegin, holeEnd] : holes) {
    // With begin 0, end 20 and holes (5,8) and (12,15), this copies 0..5, then 8..12, and the last
    // append copies 15..20: fourteen bytes.
    out.append(markup.str(), from, holeBegin - from);
    from = holeEnd;
  }
  out.append(markup.str(), from, end - from);
  return Trusted(std::move(out));
}

Html& Html::rawElement(std::string_view tag, std::string_view body) {
  if (failed()) return *this;
  // Script and style text is not escaped, so an end tag inside it would close the element and the
  // rest would be parsed as markup.
  if (ContainsEndTag(body, tag)) {
    return Fail(Error("html: built-in " + std::string(tag) + " text holds its end tag"));
  }
  endStartTag();
  out_ += '<';
  out_ += tag;
  out_ += '>';
  out_ += body;
  out_ += "</";
  out_ += tag;
  out_ += '>';
  return *this;
}

Html& Html::InlineStyles() { return rawElement("style", web::Styles()); }

Html& Html::InlineScript() { return rawElement("script", web::AppJS()); }

Html& Html::Fail(Error err) {
  if (!err_) err_ = std::move(err);
  return *this;
}

Result<Trusted> Html::Finish() && {
  if (err_) return tarvolin::Fail(std::move(*err_));
  if (!open_.empty()) {
    return tarvolin::Fail("html: element " + std::string(open_.back()) + " left open");
  }
  // A void element written last still has its start tag open: Open("br") then Finish yields
  // "<br>".
  endStartTag();
  return Trusted(std::move(out_));
}

}  // namespace tarvolin::html
