/*
 * Writes the shared bits of markup through the Html writer, each helper opening an element,
 * setting its class and attributes, and closing it in one chain so no element is left open.
 */
#include "pages/widgets.h"

#include <utility>

namespace tarvolin::pages {

void WriteIcon(Html& h, std::string_view iconClass) {
  h.Open("i").Class(iconClass).Attr("aria-hidden", "true").Close();
}

std::string Classes(std::string_view base, std::string_view extra) { return Classes(base, {extra}); }

std::string Classes(std::string_view base, std::initializer_list<std::string_view> extras) {
  std::string out(base);
  for (std::string_view e : extras) {
    // Empty extras are skipped, so no double or trailing space appears: Classes("btn", {"",
    // "wide"}) gives "btn wide".
    if (e.empty()) continue;
    out += ' ';
    out += e;
  }
  return out;
}

void WriteVal(Html& h, const Val& v) {
  h.Open("span").Class(v.NA ? "val na" : "val").Text(v.Text).Close();
}

void WriteVal(Html& h, const Val& v, ItemMarks& marks) {
  h.Open("span").Class(v.NA ? "val na" : "val");
  // The slot brackets only the text, so the span's opening and closing tags fall outside what
  // marks records.
  marks.BeginSlot();
  h.Text(v.Text);
  marks.EndSlot();
  h.Close();
}

void WriteRegion(Html& h, std::string_view id, Result<Trusted> inner, Tag tag) {
  // A failed block fails the writer and writes no element at all.
  if (!inner) {
    h.Fail(std::move(inner).error());
    return;
  }
  h.Open(tag).Attr("id", id).Raw(*inner).Close();
}

}  // namespace tarvolin::pages
