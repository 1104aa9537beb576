// The decoded locale tables, one per supported language, and the loader that
// fills them from the embedded locale files. translator.cpp keeps the one
// process-wide instance; tests build their own from a lookup of their choice.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "i18n/translator.h"

namespace tarvolin::i18n {

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Key to text of one language.
using Table = std::unordered_map<std::string, std::string, TextHash, std::equal_to<>>;

// Answers the bytes of an embedded file by its path ("locales/fr.json"), or
// nothing when there is no such file.
using FileLookup = std::function<std::optional<std::string_view>(std::string_view path)>;

class Tables {
 public:
  // The table of `code`, or null when the code is unknown or its file was
  // not loaded.
  const Table* Find(std::string_view code) const;

  // The text of `key` in `code`, else in English, else the key itself.
  std::string Text(std::string_view code, std::string_view key) const;

  // The text of the counted `key` in the form that `count` takes in `code`
  // (key + "." + the form's name, the key itself for "other" or a form the
  // table lacks), else in English by English rules, else the key itself.
  std::string PluralText(std::string_view code, std::string_view key, int64_t count) const;

  // True when the table of `code` or the English table holds `key`.
  bool Has(std::string_view code, std::string_view key) const;

  // The error that stopped loading, if any.
  const std::optional<Error>& error() const { return error_; }

 private:
  friend Tables LoadTables(const FileLookup& find);

  // Indexed like Supported; empty for the languages not loaded.
  std::array<std::optional<Table>, Supported.size()> tables_;
  std::optional<Error> error_;
};

// Reads "locales/<code>.json" for each supported code in table order. The
// first file that is missing or does not decode to an object of texts stops
// loading; its error is kept and the tables read before it stay.
Tables LoadTables(const FileLookup& find);

}  // namespace tarvolin::i18n
