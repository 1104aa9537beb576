#include "html/diff.h"

#include <optional>
#include <utility>

#include "base/utf8.h"
#include "html/names.h"

namespace tarvolin::html {
namespace {

enum class Tok : uint8_t {
  kEndOfInput,
  kText,
  kOpen,   // a start tag
  kClose,  // an end tag
  kOther,  // a comment, a doctype, anything else that starts with "<"
};

struct Token {
  Tok kind = Tok::kEndOfInput;
  std::string_view raw;   // the whole token as written
  std::string_view name;  // the tag's name (kOpen, kClose)
  bool empty = false;     // kOpen of an element without content or end tag
};

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '-' || c == '_' || c == ':';
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Splits markup into text and tags. Attribute values may hold ">" inside
// their quotes; text never holds "<" (the writer escapes it).
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  size_t pos() const { return pos_; }
  void seek(size_t pos) { pos_ = pos; }
  std::string_view slice(size_t from, size_t to) const { return s_.substr(from, to - from); }

  Token Next() {
    Token t;
    const size_t start = pos_;
    if (start >= s_.size()) return t;
    if (s_[start] != '<') {
      size_t end = s_.find('<', start);
      if (end == std::string_view::npos) end = s_.size();
      pos_ = end;
      t.kind = Tok::kText;
      t.raw = s_.substr(start, end - start);
      return t;
    }
    const bool closing = start + 1 < s_.size() && s_[start + 1] == '/';
    size_t p = start + (closing ? 2 : 1);
    const size_t nameStart = p;
    while (p < s_.size() && IsNameChar(s_[p])) ++p;
    t.name = s_.substr(nameStart, p - nameStart);
    char quote = 0;
    for (; p < s_.size(); ++p) {
      const char c = s_[p];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    pos_ = p < s_.size() ? p + 1 : s_.size();
    t.raw = s_.substr(start, pos_ - start);
    if (t.name.empty() || p >= s_.size()) {
      t.kind = Tok::kOther;
      t.name = {};
      return t;
    }
    t.kind = closing ? Tok::kClose : Tok::kOpen;
    t.empty = !closing && (rules::IsVoidTag(t.name) || s_[p - 1] == '/');
    return t;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

struct Attribute {
  std::string_view name;
  std::string_view value;  // as written, escaped
};

// The attributes of a start tag as Scanner returned it.
void ParseAttributes(std::string_view tag, std::vector<Attribute>& out) {
  out.clear();
  size_t p = 1;
  while (p < tag.size() && IsNameChar(tag[p])) ++p;
  for (;;) {
    while (p < tag.size() && (IsSpace(tag[p]) || tag[p] == '/')) ++p;
    if (p >= tag.size() || tag[p] == '>') return;
    const size_t nameStart = p;
    while (p < tag.size() && !IsSpace(tag[p]) && tag[p] != '=' && tag[p] != '>' && tag[p] != '/') {
      ++p;
    }
    Attribute a{tag.substr(nameStart, p - nameStart), {}};
    while (p < tag.size() && IsSpace(tag[p])) ++p;
    if (p < tag.size() && tag[p] == '=') {
      ++p;
      while (p < tag.size() && IsSpace(tag[p])) ++p;
      if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
        const char quote = tag[p++];
        const size_t valueStart = p;
        while (p < tag.size() && tag[p] != quote) ++p;
        a.value = tag.substr(valueStart, p - valueStart);
        if (p < tag.size()) ++p;
      } else {
        const size_t valueStart = p;
        while (p < tag.size() && !IsSpace(tag[p]) && tag[p] != '>') ++p;
        a.value = tag.substr(valueStart, p - valueStart);
      }
    }
    out.push_back(a);
  }
}

// A character reference's code point for the references that read the same
// in every parser state; none for anything else.
std::optional<uint32_t> Reference(std::string_view ref) {
  if (ref == "amp") return '&';
  if (ref == "lt") return '<';
  if (ref == "gt") return '>';
  if (ref == "quot") return '"';
  if (ref == "apos") return '\'';
  if (ref.size() < 2 || ref[0] != '#') return std::nullopt;
  const bool hex = ref[1] == 'x' || ref[1] == 'X';
  const std::string_view digits = ref.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  uint32_t cp = 0;
  for (char c : digits) {
    uint32_t d = 0;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      d = static_cast<uint32_t>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      d = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    cp = cp * (hex ? 16 : 10) + d;
  }
  // The parser maps these to other characters.
  if (cp == 0 || cp == '\r' || (cp >= 0x80 && cp <= 0x9F) || (cp >= 0xD800 && cp <= 0xDFFF) ||
      cp > 0x10FFFF) {
    return std::nullopt;
  }
  return cp;
}

// An attribute value as the parser reads it; false for a value whose
// reading this does not know for certain (the element then goes whole).
bool Unescape(std::string_view v, std::string& out) {
  out.clear();
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    if (c == '&') {
      const size_t semi = v.find(';', i + 1);
      if (semi == std::string_view::npos) return false;
      const std::optional<uint32_t> cp = Reference(v.substr(i + 1, semi - i - 1));
      if (!cp) return false;
      AppendUTF8(out, static_cast<char32_t>(*cp));
      i = semi;
    } else if (c == '\r' || c == '\0') {
      return false;  // the input stream turns these into other characters
    } else {
      out += c;
    }
  }
  return true;
}

class Differ {
 public:
  Differ(std::string_view before, std::string_view after, std::vector<DiffOp>& ops)
      : a_(before), b_(after), after_(after), ops_(ops) {}

  void Region() {
    if (content(true)) return;
    ops_.clear();
    ops_.push_back(DiffOp{{}, DiffOp::Kind::kInner, {}, std::string(after_)});
  }

 private:
  // The content of the current element up to and including its end tag, or
  // of the region up to the end of input (`top`). Edits of attributes and of
  // elements sent whole go to ops_; false when this content itself must be
  // sent whole: its structure or its own text differs.
  bool content(bool top) {
    uint32_t child = 0;
    for (;;) {
      const Token x = a_.Next();
      const Token y = b_.Next();
      if (x.kind != y.kind) return false;
      switch (x.kind) {
        case Tok::kEndOfInput:
          return top;
        case Tok::kClose:
          return !top && x.name == y.name;
        case Tok::kText:
        case Tok::kOther:
          if (x.raw != y.raw) return false;
          break;
        case Tok::kOpen: {
          if (x.name != y.name || x.empty != y.empty) return false;
          path_.push_back(child++);
          const bool same = (x.raw == y.raw || attributes(x.raw, y.raw)) && (x.empty || element());
          path_.pop_back();
          if (!same) return false;
          break;
        }
      }
    }
  }

  // Right after an element's start tag: its content and end tag. Content
  // that differs in structure is sent whole; false only for markup whose end
  // tag is missing.
  bool element() {
    const size_t mark = ops_.size();
    const size_t aStart = a_.pos();
    const size_t bStart = b_.pos();
    if (content(false)) return true;
    ops_.resize(mark);
    a_.seek(aStart);
    b_.seek(bStart);
    const std::optional<size_t> aEnd = skipElement(a_);
    const std::optional<size_t> bEnd = skipElement(b_);
    if (!aEnd || !bEnd) return false;
    ops_.push_back(DiffOp{path_, DiffOp::Kind::kInner, {}, std::string(b_.slice(bStart, *bEnd))});
    return true;
  }

  // Consumes the rest of the current element with its end tag; where that
  // end tag starts, or none when the input ends first.
  static std::optional<size_t> skipElement(Scanner& s) {
    int depth = 1;
    for (;;) {
      const size_t at = s.pos();
      const Token t = s.Next();
      switch (t.kind) {
        case Tok::kEndOfInput:
          return std::nullopt;
        case Tok::kOpen:
          if (!t.empty) ++depth;
          break;
        case Tok::kClose:
          if (--depth == 0) return at;
          break;
        case Tok::kText:
        case Tok::kOther:
          break;
      }
    }
  }

  // Edits for the attributes of two start tags of the same element; false
  // when a value cannot be read for certain.
  bool attributes(std::string_view before, std::string_view after) {
    ParseAttributes(before, was_);
    ParseAttributes(after, is_);
    for (const Attribute& n : is_) {
      bool same = false;
      for (const Attribute& o : was_) {
        if (o.name == n.name) {
          same = o.value == n.value;
          break;
        }
      }
      if (same) continue;
      if (!Unescape(n.value, value_)) return false;
      ops_.push_back(DiffOp{path_, DiffOp::Kind::kSetAttr, std::string(n.name), value_});
    }
    for (const Attribute& o : was_) {
      bool kept = false;
      for (const Attribute& n : is_) kept = kept || n.name == o.name;
      if (!kept) ops_.push_back(DiffOp{path_, DiffOp::Kind::kRemoveAttr, std::string(o.name), {}});
    }
    return true;
  }

  Scanner a_;
  Scanner b_;
  std::string_view after_;
  std::vector<DiffOp>& ops_;
  std::vector<uint32_t> path_;
  std::vector<Attribute> was_;
  std::vector<Attribute> is_;
  std::string value_;
};

}  // namespace

std::optional<std::vector<uint32_t>> ContentPath(std::string_view markup, size_t offset) {
  Scanner s(markup);
  std::vector<uint32_t> path;      // of the innermost open element below the first
  std::vector<uint32_t> children;  // element children seen so far, per open element
  while (s.pos() < offset) {
    const Token t = s.Next();
    switch (t.kind) {
      case Tok::kEndOfInput:
        return std::nullopt;
      case Tok::kOpen: {
        if (children.empty()) {
          if (t.empty) return std::nullopt;
          children.push_back(0);
          break;
        }
        const uint32_t index = children.back()++;
        if (t.empty) break;
        path.push_back(index);
        children.push_back(0);
        break;
      }
      case Tok::kClose:
        if (children.size() <= 1) return std::nullopt;  // left the first element
        children.pop_back();
        path.pop_back();
        break;
      case Tok::kText:
      case Tok::kOther:
        break;
    }
    if (s.pos() == offset && t.kind == Tok::kOpen && !t.empty) return path;
  }
  return std::nullopt;
}

std::vector<DiffOp> DiffMarkup(std::string_view before, std::string_view after) {
  std::vector<DiffOp> ops;
  if (before == after) return ops;
  Differ(before, after, ops).Region();
  return ops;
}

}  // namespace tarvolin::html
