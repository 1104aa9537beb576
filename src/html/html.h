// The one way views, dialogs and drawings produce markup. Every text and
// attribute value passes through escaping on the way in; names are program
// constants (names.h); inline styles take only computed numbers and
// palette colours; markup the program generated earlier comes back in only as
// Trusted, which nothing but a finished writer (and the built-in page script
// and styles) can make. No data value ever reaches a script context.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "html/names.h"

namespace tarvolin::html {

// Markup the program generated and escaped itself: rendered regions, views,
// SVG drawings. Inserted unchanged wherever it goes.
class Trusted {
 public:
  Trusted() = default;  // empty markup

  const std::string& str() const& { return html_; }
  // Takes the markup out, leaving this empty.
  std::string str() && { return std::move(html_); }
  bool empty() const { return html_.empty(); }
  bool operator==(const Trusted&) const = default;

 private:
  friend class Html;
  friend Trusted CutOut(const Trusted&, size_t, size_t,
                        std::span<const std::pair<uint32_t, uint32_t>>);
  explicit Trusted(std::string html) : html_(std::move(html)) {}

  std::string html_;
};

// `text` escaped as HTML text, for regions whose whole content is a message.
Trusted EscapeText(std::string_view text);

// The part [begin, end) of `markup` without its parts `holes` (in order,
// inside [begin, end)), all of them Mark()s of the writer that made it: a
// list item cut at its slots, written again later around other slot
// contents with Html::RawPart.
Trusted CutOut(const Trusted& markup, size_t begin, size_t end,
               std::span<const std::pair<uint32_t, uint32_t>> holes);

// Writes one fragment or document. Calls chain:
//   h.Open("td").Class("num").Text(v.Text).Close();
// Attribute calls belong right after Open; the start tag ends at the next
// content, Open or Close. A misuse (an attribute after content, an unbalanced
// Close, a second style) or a failure a view reports through Fail makes
// Finish return the error, so a broken render yields no markup at all.
class Html {
 public:
  Html() = default;
  // Room for `bytes` of markup ahead, for a large region of known size.
  void Reserve(size_t bytes) { out_.reserve(bytes); }
  Html(const Html&) = delete;
  Html& operator=(const Html&) = delete;

  Html& Doctype();  // "<!DOCTYPE html>"

  // Starts an element; void elements (br, input, ...) need no Close.
  Html& Open(Tag tag);
  // Ends the innermost open element.
  Html& Close();

  // name="value" with &, <, >, " and ' escaped.
  Html& Attr(AttrName name, std::string_view value);
  template <class I>
    requires std::integral<I> && (!std::same_as<I, bool>) && (!std::same_as<I, char>)
  Html& Attr(AttrName name, I value) {
    return attrNumber(name.name(), {}, std::to_string(value));
  }
  // A computed coordinate or size: at most two decimals, trailing zeros
  // dropped, "0" for values that are not numbers.
  Html& Attr(AttrName name, double value);
  // A boolean attribute written as its bare name (checked, disabled).
  Html& Flag(AttrName name);
  Html& Class(std::string_view classes) { return Attr("class", classes); }

  // data-<name>="value": the arguments of page actions (see the markup
  // contract at the top of web/static/js/app.js) and other page data.
  Html& Data(DataName name, std::string_view value);
  template <class I>
    requires std::integral<I> && (!std::same_as<I, bool>) && (!std::same_as<I, char>)
  Html& Data(DataName name, I value) {
    return attrNumber("data-", name.name(), std::to_string(value));
  }
  // data-act="hcX": the page function a click (or data-on) calls.
  Html& Act(PageFunction fn);

  // style="width:N%", N the rounded percentage clamped to 0..100 (0 for
  // values that are not numbers). At most one style per element.
  Html& StyleWidthPct(double percent);
  // style="background:<colour>".
  Html& StyleBackground(Color color);

  // Escaped text content.
  Html& Text(std::string_view text);
  // Generated markup, unchanged.
  Html& Raw(const Trusted& markup);
  // The part [begin, end) of generated markup cut at Mark()s: the caller
  // writes the parts of a whole in their order, with what was cut out
  // written again between them (a list item around its slots).
  Html& RawPart(const Trusted& markup, size_t begin, size_t end);

  // The built-in style sheets in a style element and the page script in a
  // script element: the only text other than Trusted that is not escaped.
  Html& InlineStyles();
  Html& InlineScript();

  // The length of the markup so far, after ending a start tag still open for
  // attributes: where the next content goes. Marks the bounds of list items
  // and their slots (html/list_diff.h).
  size_t Mark();

  // Records a render failure; the first one wins and Finish returns it.
  Html& Fail(Error err);
  bool failed() const { return err_.has_value(); }

  // The markup, or the first failure; an element left open is a failure.
  Result<Trusted> Finish() &&;

 private:
  Html& attrNumber(std::string_view prefix, std::string_view name, const std::string& digits);
  // False (and the writer failed) when no start tag is open for attributes.
  bool beginAttr(std::string_view name);
  void endStartTag();
  Html& rawElement(std::string_view tag, std::string_view body);

  std::string out_;
  std::vector<std::string_view> open_;  // names of open elements, innermost last
  bool inStartTag_ = false;
  bool styled_ = false;  // the open start tag has its style attribute
  std::optional<Error> err_;
};

// Appends `text` escaped for HTML text and quoted attribute values alike.
void AppendEscaped(std::string& out, std::string_view text);

}  // namespace tarvolin::html
