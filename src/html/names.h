// The names an Html writer accepts: element names, attribute names, data-
// attribute names, page functions and colours. Each is made only from a
// constant of the program (the constructors are consteval), so no data value
// can ever become a name, and the checks below run at compile time: elements
// whose content is script, style or another document, attributes that run
// script, carry a URL or hold CSS are refused outright.
#pragma once

#include <initializer_list>
#include <string_view>

namespace tarvolin::html {

namespace rules {

constexpr char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr bool EqualsFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

constexpr bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A letter, then letters, digits and hyphens; no hyphen at the end.
constexpr bool IsPlainName(std::string_view n) {
  if (n.empty() || !IsAlpha(n[0]) || n.back() == '-') return false;
  for (char c : n) {
    if (!IsAlpha(c) && !IsDigit(c) && c != '-') return false;
  }
  return true;
}

constexpr bool IsAnyOf(std::string_view n, std::initializer_list<std::string_view> list) {
  for (std::string_view item : list) {
    if (EqualsFold(n, item)) return true;
  }
  return false;
}

// Elements the writer can open: plain names except those whose content is
// not markup (script, style, raw text) or that load or embed other content.
// The page's own script and styles go through Html::InlineScript and
// Html::InlineStyles.
constexpr bool IsAllowedTag(std::string_view n) {
  return IsPlainName(n) && n.find('-') == std::string_view::npos &&
         !IsAnyOf(n, {"script", "style", "iframe", "frame", "frameset", "object", "embed",
                      "applet", "base", "link", "template", "noscript", "noembed", "noframes",
                      "xmp", "plaintext", "foreignObject", "math", "portal"});
}

// Elements without content or end tag.
constexpr bool IsVoidTag(std::string_view n) {
  return IsAnyOf(n, {"area", "br", "col", "hr", "img", "input", "meta", "source", "track", "wbr"});
}

// Attributes the writer can set with a data value: plain names except event
// handlers, style, and those that take a URL or a document.
constexpr bool IsAllowedAttr(std::string_view n) {
  if (!IsPlainName(n)) return false;
  if (n.size() >= 2 && Lower(n[0]) == 'o' && Lower(n[1]) == 'n') return false;
  if (n.size() > 5 && EqualsFold(n.substr(0, 5), "data-")) return false;  // through Html::Data
  return !IsAnyOf(n, {"style", "href", "src", "srcset", "srcdoc", "action", "formaction",
                      "poster", "background", "ping", "data", "codebase", "manifest",
                      "dynsrc", "lowsrc", "is"});
}

// The part after "data-": lower case letters, digits and hyphens.
constexpr bool IsAllowedDataName(std::string_view n) {
  if (n.empty() || n[0] < 'a' || n[0] > 'z' || n.back() == '-') return false;
  for (char c : n) {
    if (!(c >= 'a' && c <= 'z') && !IsDigit(c) && c != '-') return false;
  }
  return true;
}

// Page functions of the page script: "hc" and a capitalised name.
constexpr bool IsPageFunction(std::string_view n) {
  if (n.size() < 3 || n[0] != 'h' || n[1] != 'c' || !(n[2] >= 'A' && n[2] <= 'Z')) return false;
  for (char c : n) {
    if (!IsAlpha(c)) return false;
  }
  return true;
}

// "#rgb", "#rrggbb" or "var(--name)" with a lower-case name.
constexpr bool IsColor(std::string_view c) {
  if (!c.empty() && c[0] == '#' && (c.size() == 4 || c.size() == 7)) {
    for (char h : c.substr(1)) {
      if (!IsHex(h)) return false;
    }
    return true;
  }
  if (c.size() > 7 && c.substr(0, 6) == "var(--" && c.back() == ')') {
    for (char v : c.substr(6, c.size() - 7)) {
      if (!(v >= 'a' && v <= 'z') && !IsDigit(v) && v != '-') return false;
    }
    return true;
  }
  return false;
}

// Reached only in constant evaluation of a refused name, where it makes the
// program ill-formed.
void Refused(const char* why);

}  // namespace rules

class Tag {
 public:
  consteval Tag(const char* name) : name_(name), void_(rules::IsVoidTag(name)) {
    if (!rules::IsAllowedTag(name_)) rules::Refused("element not allowed");
  }
  constexpr std::string_view name() const { return name_; }
  constexpr bool isVoid() const { return void_; }

 private:
  std::string_view name_;
  bool void_;  // known when the name is compiled, not looked up per element
};

class AttrName {
 public:
  consteval AttrName(const char* name) : name_(name) {
    if (!rules::IsAllowedAttr(name_)) rules::Refused("attribute not allowed");
  }
  constexpr std::string_view name() const { return name_; }

 private:
  std::string_view name_;
};

// The name after "data-".
class DataName {
 public:
  consteval DataName(const char* name) : name_(name) {
    if (!rules::IsAllowedDataName(name_)) rules::Refused("data attribute not allowed");
  }
  constexpr std::string_view name() const { return name_; }

 private:
  std::string_view name_;
};

// A page function named by data-act ("hcAsk").
class PageFunction {
 public:
  consteval PageFunction(const char* name) : name_(name) {
    if (!rules::IsPageFunction(name_)) rules::Refused("not a page function");
  }
  constexpr std::string_view name() const { return name_; }

 private:
  std::string_view name_;
};

// A colour of the program's palette, for inline styles and SVG paint.
class Color {
 public:
  consteval Color(const char* value) : value_(value) {
    if (!rules::IsColor(value_)) rules::Refused("not a colour");
  }
  constexpr std::string_view value() const { return value_; }

 private:
  std::string_view value_;
};

}  // namespace tarvolin::html
