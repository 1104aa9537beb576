// Strict reading of records with simdjson's On-Demand parser, driven by the
// field tables of fields.h. It is bound to the DOM reader of json_fields.h
// run on nlohmann/json's parse of the same text: it accepts exactly what that
// pair accepts, stores the same values and refuses with the same text. Only
// ondemand_wire.cpp includes it.
//
// On-Demand reads a value only when asked and skips the rest unchecked, so
// where the two differ this reader does the work nlohmann/json does:
// - Every value is visited, the ones a record ignores too, so that a text
//   that is not JSON anywhere is refused as such, as nlohmann/json refuses it
//   before any field is looked at. A refused field does not end the walk for
//   the same reason.
// - Numbers are classified from their text as nlohmann/json does: an integer
//   literal is an integer only while it fits int64_t (negative) or uint64_t,
//   anything else is a floating-point number (so 1.0 and 1e3 are fractions
//   for an integer field, and 18446744073709551616 too), and a number whose
//   value overflows a double is not JSON. "-0" is the integer 0, not -0.0.
// - A key given twice keeps its last value (a nested record is read afresh),
//   and of several refused fields the first in table order is reported.
// Nesting deeper than kMaxDepth, and a key or text that ends in the walk's
// watched word, end the reading with kDeferred: the caller then hands the text
// to the DOM reader, which judges it exactly as before.
#pragma once

#include <array>
#include <clocale>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "model/fields.h"

namespace tarvolin::model::ondemand {

namespace od = simdjson::ondemand;
using json::Described;
using json::Failure;
using json::IsOptional;
using json::IsVector;
using json::Schema;

// How the reading of one value ended. kBroken and kDeferred end the whole
// reading at once; kRefused does not.
enum class Step : uint8_t {
  kRead,      // valid JSON that fits its field: stored
  kRefused,   // valid JSON that does not fit; the Failure says why and where
  kBroken,    // not JSON: the whole text is refused as "not valid JSON"
  kDeferred,  // outside what this reader follows: the DOM reader must judge the text
};

inline bool Ends(Step s) { return s == Step::kBroken || s == Step::kDeferred; }

// Deeper nesting is left to the DOM reader, whose parser keeps no stack of
// calls. Records nest five levels; the bound only keeps this reader's own
// recursion small on every thread.
inline constexpr int kMaxDepth = 128;

// State of one reading.
struct Walk {
  // A key or text ending in this word defers the text; empty for none.
  std::string_view watch;
  int depth = 0;
};

// simdjson's errors that say the text is not JSON. Any other one (depth,
// capacity, memory, misuse) defers the text rather than refuse it.
inline Step FromError(simdjson::error_code e) {
  switch (e) {
    case simdjson::TAPE_ERROR:
    case simdjson::STRING_ERROR:
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
    case simdjson::NUMBER_ERROR:
    case simdjson::UTF8_ERROR:
    case simdjson::EMPTY:
    case simdjson::UNESCAPED_CHARS:
    case simdjson::UNCLOSED_STRING:
    case simdjson::INCORRECT_TYPE:
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
    case simdjson::TRAILING_CONTENT:
      return Step::kBroken;
    default:
      return Step::kDeferred;
  }
}

inline bool Watched(std::string_view text, const Walk& w) {
  return !w.watch.empty() && text.ends_with(w.watch);
}

// nlohmann/json's name of a JSON type, as refusals quote it.
inline std::string_view TypeName(od::json_type t) {
  switch (t) {
    case od::json_type::array:
      return "array";
    case od::json_type::object:
      return "object";
    case od::json_type::number:
      return "number";
    case od::json_type::string:
      return "string";
    case od::json_type::boolean:
      return "boolean";
    case od::json_type::null:
      return "null";
  }
  return "null";
}

// ---- numbers ---------------------------------------------------------------

// A number literal as nlohmann/json classifies it.
struct NumberToken {
  enum Kind : uint8_t {
    kInvalid,      // not a JSON number
    kNegative,     // an integer literal from -2^63 to -0: int64_t
    kNonNegative,  // an integer literal up to 2^64 - 1: uint64_t
    kFloat,        // a fraction, an exponent or an integer beyond those ranges
  };
  Kind kind = kInvalid;
  uint64_t magnitude = 0;  // of the integer kinds

  int64_t Signed() const {
    return magnitude == uint64_t{1} << 63 ? std::numeric_limits<int64_t>::min()
                                          : -static_cast<int64_t>(magnitude);
  }
};

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the grammar of RFC 8259 on the whole token and classifies it.
inline NumberToken ScanNumber(std::string_view t) {
  NumberToken out;
  size_t i = 0;
  const size_t n = t.size();
  const bool negative = i < n && t[i] == '-';
  if (negative) ++i;
  if (i == n) return out;
  uint64_t magnitude = 0;
  bool isFloat = false;
  if (t[i] == '0') {
    ++i;
  } else if (t[i] >= '1' && t[i] <= '9') {
    const size_t first = i;
    for (; i < n && IsDigit(t[i]); ++i) magnitude = magnitude * 10 + static_cast<uint64_t>(t[i] - '0');
    // Beyond uint64_t nlohmann/json reads a double. Up to 19 digits always
    // fit and more than 20 never do. Twenty fit only below 2 * 10^19, where
    // the sum wraps around at most once and then ends below 10^19.
    const size_t digits = i - first;
    if (digits > 20 || (digits == 20 && (t[first] != '1' || magnitude < uint64_t{10000000000000000000u}))) {
      isFloat = true;
    }
  } else {
    return out;
  }
  if (i < n && t[i] == '.') {
    const size_t first = ++i;
    while (i < n && IsDigit(t[i])) ++i;
    if (i == first) return out;
    isFloat = true;
  }
  if (i < n && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < n && (t[i] == '+' || t[i] == '-')) ++i;
    const size_t first = i;
    while (i < n && IsDigit(t[i])) ++i;
    if (i == first) return out;
    isFloat = true;
  }
  if (i != n) return out;
  if (negative && magnitude > uint64_t{1} << 63) isFloat = true;
  out.kind = isFloat ? NumberToken::kFloat : negative ? NumberToken::kNegative : NumberToken::kNonNegative;
  out.magnitude = magnitude;
  return out;
}

// The token of a number without the white space that simdjson leaves after it.
inline std::string_view TrimToken(std::string_view t) {
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) {
    t.remove_suffix(1);
  }
  return t;
}

// strtod as nlohmann/json calls it, with the decimal point of the current
// locale; false when the value is not finite, which nlohmann/json refuses.
inline bool StrtodFinite(std::string_view token, double& out) {
  std::string text(token);
  const char point = *std::localeconv()->decimal_point;
  for (char& c : text) {
    if (c == '.') c = point;
  }
  const double d = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(d)) return false;
  out = d;
  return true;
}

// Whether the literal has more than 19 significant digits. simdjson 3.0
// reads some of them wrongly and says nothing: its mantissa wraps around
// when "0." is followed by 20 digits or more, so that 0.922302337685477580725
// reads as 0.0184118780737. Such literals are read as nlohmann/json reads
// them; they are rare enough for strtod's speed not to matter.
inline bool ManyDigits(std::string_view token) {
  size_t digits = 0;
  bool leading = true;
  for (const char c : token) {
    if (c == 'e' || c == 'E') break;
    if (!IsDigit(c) || (leading && c == '0')) continue;
    leading = false;
    ++digits;
  }
  return digits > 19;
}

// The value of a valid floating-point literal, or false when nlohmann/json
// would refuse it for overflowing. simdjson rounds as strtod does; a zero
// takes its sign from the text, and what simdjson refuses or may misread
// goes to strtod.
template <class V>
bool FloatValue(V& v, std::string_view token, double& out) {
  double d = 0;
  if (ManyDigits(token) || v.get_double().get(d) != simdjson::SUCCESS) return StrtodFinite(token, out);
  out = d != 0 ? d : token.front() == '-' ? -0.0 : 0.0;
  return true;
}

// The value of a number token, as FloatValue but for any valid literal:
// false when nlohmann/json refuses it. The integer -0 is 0, not -0.0.
template <class V>
bool NumberValue(V& v, std::string_view token, double& out) {
  double d = 0;
  if (ManyDigits(token) || v.get_double().get(d) != simdjson::SUCCESS) {
    const NumberToken n = ScanNumber(token);
    if (n.kind == NumberToken::kInvalid) return false;
    if (n.kind == NumberToken::kFloat) return StrtodFinite(token, out);
    out = n.kind == NumberToken::kNegative ? static_cast<double>(n.Signed()) : static_cast<double>(n.magnitude);
    return true;
  }
  if (d == 0 && token.front() == '-') {
    out = token.find_first_of(".eE") == std::string_view::npos ? 0.0 : -0.0;
  } else {
    out = d;
  }
  return true;
}

// ---- values a record ignores ---------------------------------------------

Step Skip(od::value& v, Walk& w);

inline Step SkipNumber(od::value& v, Walk&) {
  const std::string_view token = TrimToken(v.raw_json_token());
  const NumberToken n = ScanNumber(token);
  if (n.kind == NumberToken::kInvalid) return Step::kBroken;
  double d = 0;
  if (n.kind == NumberToken::kFloat && !FloatValue(v, token, d)) return Step::kBroken;
  return Step::kRead;
}

inline Step SkipArray(od::array a, Walk& w) {
  for (auto element : a) {
    od::value e;
    if (auto err = std::move(element).get(e)) return FromError(err);
    if (Step s = Skip(e, w); Ends(s)) return s;
  }
  return Step::kRead;
}

inline Step SkipObject(od::object o, Walk& w) {
  for (auto member : o) {
    od::field f;
    if (auto err = std::move(member).get(f)) return FromError(err);
    std::string_view key;
    if (auto err = f.unescaped_key().get(key)) return FromError(err);
    if (Watched(key, w)) return Step::kDeferred;
    if (Step s = Skip(f.value(), w); Ends(s)) return s;
  }
  return Step::kRead;
}

// Checks a value of type `t` that is not stored: kRead when it is valid JSON.
inline Step SkipTyped(od::value& v, od::json_type t, Walk& w) {
  switch (t) {
    case od::json_type::object: {
      if (++w.depth > kMaxDepth) return Step::kDeferred;
      od::object o;
      if (auto err = v.get_object().get(o)) return FromError(err);
      const Step s = SkipObject(o, w);
      --w.depth;
      return s;
    }
    case od::json_type::array: {
      if (++w.depth > kMaxDepth) return Step::kDeferred;
      od::array a;
      if (auto err = v.get_array().get(a)) return FromError(err);
      const Step s = SkipArray(a, w);
      --w.depth;
      return s;
    }
    case od::json_type::number:
      return SkipNumber(v, w);
    case od::json_type::string: {
      std::string_view s;
      if (auto err = v.get_string().get(s)) return FromError(err);
      return Watched(s, w) ? Step::kDeferred : Step::kRead;
    }
    case od::json_type::boolean: {
      bool b = false;
      if (auto err = v.get_bool().get(b)) return FromError(err);
      return Step::kRead;
    }
    case od::json_type::null: {
      bool isNull = false;
      if (auto err = v.is_null().get(isNull)) return FromError(err);
      return isNull ? Step::kRead : Step::kBroken;
    }
  }
  return Step::kBroken;
}

inline Step Skip(od::value& v, Walk& w) {
  od::json_type t;
  if (auto err = v.type().get(t)) return FromError(err);
  return SkipTyped(v, t, w);
}

// A value of the wrong type: refused with "<want> expected, got <type>" once
// it is known to be valid JSON.
inline Step Mismatched(od::value& v, od::json_type t, std::string_view want, Failure& f, Walk& w) {
  if (Step s = SkipTyped(v, t, w); Ends(s)) return s;
  f.what = json::Expected(want, TypeName(t));
  return Step::kRefused;
}

// ---- stored values ---------------------------------------------------------

template <class M>
Step ReadTyped(od::value& v, od::json_type t, M& out, Failure& f, Walk& w);

template <class M>
Step Read(od::value& v, M& out, Failure& f, Walk& w) {
  od::json_type t;
  if (auto err = v.type().get(t)) return FromError(err);
  return ReadTyped(v, t, out, f, w);
}

template <class I>
  requires(std::integral<I> && !std::same_as<I, bool>)
Step ReadScalar(od::value& v, od::json_type t, I& out, Failure& f, Walk& w) {
  if (t != od::json_type::number) return Mismatched(v, t, "integer", f, w);
  const std::string_view token = TrimToken(v.raw_json_token());
  const NumberToken n = ScanNumber(token);
  switch (n.kind) {
    case NumberToken::kInvalid:
      return Step::kBroken;
    case NumberToken::kFloat: {
      double d = 0;
      if (!FloatValue(v, token, d)) return Step::kBroken;
      f.what = std::string(json::kFractionalNumber);
      return Step::kRefused;
    }
    case NumberToken::kNegative:
      if (!std::in_range<I>(n.Signed())) break;
      out = static_cast<I>(n.Signed());
      return Step::kRead;
    case NumberToken::kNonNegative:
      if (!std::in_range<I>(n.magnitude)) break;
      out = static_cast<I>(n.magnitude);
      return Step::kRead;
  }
  f.what = std::string(json::kIntegerOutOfRange);
  return Step::kRefused;
}

// nlohmann/json converts an integer literal that fits int64_t or uint64_t
// with a cast and any other number with strtod; both round to nearest, as
// simdjson does, so simdjson's value is nlohmann/json's but for the sign of
// a zero, the numbers simdjson refuses and those it misreads (see
// NumberValue).
inline Step ReadScalar(od::value& v, od::json_type t, double& out, Failure& f, Walk& w) {
  if (t != od::json_type::number) return Mismatched(v, t, "number", f, w);
  return NumberValue(v, TrimToken(v.raw_json_token()), out) ? Step::kRead : Step::kBroken;
}

inline Step ReadScalar(od::value& v, od::json_type t, bool& out, Failure& f, Walk& w) {
  if (t != od::json_type::boolean) return Mismatched(v, t, "boolean", f, w);
  if (auto err = v.get_bool().get(out)) return FromError(err);
  return Step::kRead;
}

inline Step ReadScalar(od::value& v, od::json_type t, std::string& out, Failure& f, Walk& w) {
  if (t != od::json_type::string) return Mismatched(v, t, "string", f, w);
  std::string_view s;
  if (auto err = v.get_string().get(s)) return FromError(err);
  if (Watched(s, w)) return Step::kDeferred;
  out.assign(s);
  return Step::kRead;
}

inline Step CheckNull(od::value& v) {
  bool isNull = false;
  if (auto err = v.is_null().get(isNull)) return FromError(err);
  return isNull ? Step::kRead : Step::kBroken;
}

// ---- records ---------------------------------------------------------------

template <Described T>
inline constexpr size_t kFieldCount = std::tuple_size_v<std::remove_cvref_t<decltype(Schema<T>::fields)>>;

template <Described T>
inline constexpr auto kKeys = []<size_t... I>(std::index_sequence<I...>) {
  return std::array<std::string_view, sizeof...(I)>{std::get<I>(Schema<T>::fields).key...};
}(std::make_index_sequence<kFieldCount<T>>{});

// The number of the field with `key`, or kFieldCount<T> for an unknown key.
template <Described T>
size_t FindField(std::string_view key) {
  for (size_t i = 0; i < kFieldCount<T>; ++i) {
    if (kKeys<T>[i] == key) return i;
  }
  return kFieldCount<T>;
}

// The order in which the keys of T came last time on this thread: for each
// field, the field whose key followed it (kFieldCount<T> stands for the
// start of the object). Writers keep one order, whether the table's or
// sorted by name, so the guess it gives is nearly always right; a wrong
// guess only costs a search.
template <Described T>
struct KeyOrder {
  static constexpr size_t n = kFieldCount<T>;
  std::array<uint8_t, n + 1> after = [] {
    std::array<uint8_t, n + 1> table{};
    for (size_t i = 0; i < n; ++i) table[i] = static_cast<uint8_t>(i + 1);
    table[n] = 0;
    return table;
  }();
};

// Whether the key as it stands in the text, up to its closing quote, is
// `name`. Exact for names without quotes or backslashes, which the tables
// hold: an escaped quote is preceded by a backslash, so the quote that ends a
// match is the key's own. The text is padded, so reading past a short key
// stays inside it.
inline bool RawEquals(const char* raw, std::string_view name) {
  if (raw[name.size()] != '"') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (raw[i] != name[i]) return false;
  }
  return true;
}

// The number of the field whose key stands in the text as `key`, trying
// `guess` first, or kFieldCount<T>. A key spelled with escapes matches no
// field here; FindField on its unescaped text then decides.
template <Described T>
size_t FindRawField(od::raw_json_string key, size_t guess) {
  constexpr size_t n = kFieldCount<T>;
  const char* raw = key.raw();
  if (guess < n && RawEquals(raw, kKeys<T>[guess])) return guess;
  for (size_t i = 0; i < n; ++i) {
    if (i != guess && RawEquals(raw, kKeys<T>[i])) return i;
  }
  return n;
}

template <Described T, size_t I>
Step ReadMember(od::value& v, T& out, Failure& f, Walk& w) {
  return Read(v, out.*(std::get<I>(Schema<T>::fields).member), f, w);
}

// The reader of each field, by field number.
template <Described T>
inline constexpr auto kReaders = []<size_t... I>(std::index_sequence<I...>) {
  return std::array<Step (*)(od::value&, T&, Failure&, Walk&), sizeof...(I)>{&ReadMember<T, I>...};
}(std::make_index_sequence<kFieldCount<T>>{});

template <Described T, size_t... I>
void ResetField(T& out, size_t index, std::index_sequence<I...>) {
  (void)((index == I ? (out.*(std::get<I>(Schema<T>::fields).member) = {}, true) : false) || ...);
}

// Reads the members of an object that has been entered.
template <Described T>
Step ReadFields(od::object o, T& out, Failure& f, Walk& w) {
  constexpr size_t n = kFieldCount<T>;
  static_assert(n <= 64, "the fields seen are kept in one 64-bit mask");
  constexpr auto indices = std::make_index_sequence<n>{};
  static_assert(n < 255, "field numbers are kept in bytes");
  static_assert(std::is_trivially_destructible_v<KeyOrder<T>>);
  thread_local KeyOrder<T> order;
  uint64_t seen = 0;
  size_t previous = n;
  // The refusal of each field whose last value was refused. Empty unless
  // the record is refused, so the common reading allocates nothing here.
  std::vector<std::pair<size_t, Failure>> refused;
  Failure failure;
  for (auto member : o) {
    od::field field;
    if (auto err = std::move(member).get(field)) return FromError(err);
    size_t index = FindRawField<T>(field.key(), order.after[previous]);
    if (index == n) {
      std::string_view key;
      if (auto err = field.unescaped_key().get(key)) return FromError(err);
      if (Watched(key, w)) return Step::kDeferred;
      index = FindField<T>(key);
    }
    if (index == n) {
      if (Step s = Skip(field.value(), w); Ends(s)) return s;
      continue;
    }
    order.after[previous] = static_cast<uint8_t>(index);
    previous = index;
    const uint64_t bit = uint64_t{1} << index;
    if ((seen & bit) != 0) {
      // nlohmann/json keeps the last value of a repeated key: forget the
      // earlier one, refusal included.
      ResetField(out, index, indices);
      std::erase_if(refused, [index](const auto& r) { return r.first == index; });
    }
    seen |= bit;
    const Step s = kReaders<T>[index](field.value(), out, failure, w);
    if (Ends(s)) return s;
    if (s == Step::kRefused) {
      failure.path.emplace_back(kKeys<T>[index]);
      refused.emplace_back(index, std::exchange(failure, Failure{}));
    }
  }
  if (refused.empty()) return Step::kRead;
  auto first = refused.begin();
  for (auto it = refused.begin(); it != refused.end(); ++it) {
    if (it->first < first->first) first = it;
  }
  f = std::move(first->second);
  return Step::kRefused;
}

template <Described T>
Step ReadRecord(od::value& v, od::json_type t, T& out, Failure& f, Walk& w) {
  if (t != od::json_type::object) return Mismatched(v, t, "object", f, w);
  if (++w.depth > kMaxDepth) return Step::kDeferred;
  od::object o;
  if (auto err = v.get_object().get(o)) return FromError(err);
  const Step s = ReadFields(o, out, f, w);
  --w.depth;
  return s;
}

template <class E>
Step ReadList(od::value& v, od::json_type t, std::vector<E>& out, Failure& f, Walk& w) {
  out.clear();
  if (t == od::json_type::null) return CheckNull(v);
  if (t != od::json_type::array) return Mismatched(v, t, "array", f, w);
  if (++w.depth > kMaxDepth) return Step::kDeferred;
  od::array a;
  if (auto err = v.get_array().get(a)) return FromError(err);
  Step result = Step::kRead;
  size_t index = 0;
  for (auto element : a) {
    od::value e;
    if (auto err = std::move(element).get(e)) return FromError(err);
    if (result == Step::kRefused) {
      // The first refused element is the one reported; the others are only
      // checked for being JSON.
      if (Step s = Skip(e, w); Ends(s)) return s;
      continue;
    }
    Step s;
    if constexpr (Described<E>) {
      // A null element is refused even where a null record field reads as empty.
      od::json_type et;
      if (auto err = e.type().get(et)) return FromError(err);
      s = ReadRecord(e, et, out.emplace_back(), f, w);
    } else {
      s = Read(e, out.emplace_back(), f, w);
    }
    if (Ends(s)) return s;
    if (s == Step::kRefused) {
      f.path.push_back("[" + std::to_string(index) + "]");
      result = Step::kRefused;
    }
    ++index;
  }
  --w.depth;
  return result;
}

template <class M>
Step ReadTyped(od::value& v, od::json_type t, M& out, Failure& f, Walk& w) {
  if constexpr (IsOptional<M>::value) {
    if (t == od::json_type::null) {
      out.reset();
      return CheckNull(v);
    }
    return ReadTyped(v, t, out.emplace(), f, w);
  } else if constexpr (IsVector<M>::value) {
    return ReadList(v, t, out, f, w);
  } else if constexpr (Described<M>) {
    if (t == od::json_type::null) {
      out = M{};
      return CheckNull(v);
    }
    return ReadRecord(v, t, out, f, w);
  } else {
    return ReadScalar(v, t, out, f, w);
  }
}

}  // namespace tarvolin::model::ondemand
