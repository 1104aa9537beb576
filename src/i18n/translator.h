// Translations: the eight built-in language tables, the mapping of any
// language name to a supported code, and the lookups T, Has and Tf that views,
// the settings and start-up use for every text the operator reads.
#pragma once

#include <array>
#include <charconv>
#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

namespace tarvolin::i18n {

struct Language {
  std::string_view code;   // the code kept in the settings, "fr"
  std::string_view label;  // the language menu's label, "FR"
  std::string_view tag;    // the page's language attribute, "fr"
};

// The supported languages in menu order. English is the reference and the
// fallback of every lookup.
inline constexpr std::array<Language, 8> Supported = {{
    {"fr", "FR", "fr"},
    {"en", "EN", "en"},
    {"de", "DE", "de"},
    {"es", "ES", "es"},
    {"it", "IT", "it"},
    {"po", "PT", "pt-PT"},
    {"br", "BR", "pt-BR"},
    {"pol", "PL", "pl"},
}};

// True when `code` is exactly one of the supported codes.
bool IsSupported(std::string_view code);

// Maps any language name ("fr-CA", "pt_BR", "  PL-pl ") to a supported code;
// unknown and empty names give "en". The codes "po" and "pol" are no language
// names and give "en" too (New keeps them).
std::string Normalize(std::string_view name);

// Loads the tables once per process; later calls return the remembered
// outcome. On failure the tables read before the damaged file stay in use.
Result<void> Load();

// The page language tag of a code, "en" for an unknown code.
std::string_view Tag(std::string_view code);

// The code of the user's display language, "en" when none is set.
std::string DetectLanguage();

namespace detail {

// The default text form of a Tf argument: text as is, integers in decimal,
// floating-point numbers in their shortest exact form, booleans as
// "true"/"false".
template <class V>
std::string ToText(const V& value) {
  if constexpr (std::is_convertible_v<const V&, std::string_view>) {
    return std::string(std::string_view(value));
  } else if constexpr (std::same_as<V, bool>) {
    return value ? "true" : "false";
  } else if constexpr (std::same_as<V, char>) {
    return std::string(1, value);
  } else if constexpr (std::is_arithmetic_v<V>) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, res.ptr);
  } else {
    static_assert(std::is_convertible_v<const V&, std::string_view>,
                  "Tf takes texts and numbers");
    return {};
  }
}

}  // namespace detail

// A cheap value naming one language; views make one per rendering from the
// settings' language. Lookups are lock-free reads of the loaded tables.
class Translator {
 public:
  std::string Lang;  // a supported code

  // The text of `key` in Lang, else the English text, else the key itself.
  std::string T(std::string_view key) const;

  // True when Lang's table or the English table holds `key`.
  bool Has(std::string_view key) const;

  // T(key) with every "{name}" replaced by its value, for name/value pairs
  // in order; a last name without a value is ignored, and placeholders no
  // pair names stay as they are.
  template <class... Args>
  std::string Tf(std::string_view key, const Args&... args) const {
    std::vector<std::string> pairs;
    pairs.reserve(sizeof...(args));
    (pairs.push_back(detail::ToText(args)), ...);
    return Fill(key, pairs);
  }

  // Tf of the counted `key` in the plural form that `count` takes in Lang:
  // the text of key + "." + the form's name ("req.count.one"), or of the key
  // itself, which holds the "other" form. The count is no placeholder of its
  // own: pass it among the pairs where the text shows it.
  template <class... Args>
  std::string Tn(std::string_view key, int64_t count, const Args&... args) const {
    std::vector<std::string> pairs;
    pairs.reserve(sizeof...(args));
    (pairs.push_back(detail::ToText(args)), ...);
    return FillCounted(key, count, pairs);
  }

  // Tf with the pairs already in text form: name, value, name, value, ...
  std::string Fill(std::string_view key, std::span<const std::string> pairs) const;

  // Tn with the pairs already in text form.
  std::string FillCounted(std::string_view key, int64_t count, std::span<const std::string> pairs) const;
};

// Loads the tables if needed. A supported code is kept as it is; any other
// name goes through Normalize.
Translator New(std::string_view codeOrName);

}  // namespace tarvolin::i18n
