/*
 * Decodes each language's locale file into a key-to-text map and answers lookups that fall back
 * from the asked language to English and then to the key itself. LoadTables walks Supported in
 * order, asks the lookup for "locales/<code>.json", decodes it and stores the map at that
 * language's index in tables_. Find maps a code to its slot, and Text, PluralText and Has all go
 * through Find, first for the asked code and then for "en". A failed file keeps its error and
 * stops the walk, so the slots after it stay empty and Find gives null for them.
 */
#include "i18n/tables.h"

#include <nlohmann/json.hpp>

#include "i18n/plural.h"

namespace tarvolin::i18n {
namespace {

// A linear search over the supported codes; the position found is also the index into tables_.
std::optional<size_t> IndexOf(std::string_view code) {
  for (size_t i = 0; i < Supported.size(); ++i) {
    if (Supported[i].code == code) return i;
  }
  return std::nullopt;
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ";
// the operator-facing log line is clearer without it.
std::string DecoderMessage(const std::exception& e) {
  std::string_view what = e.what();
  if (what.starts_with('[')) {
    size_t close = what.find("] ");
    if (close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

// Only a JSON object whose values are all strings is accepted; the first non-string value fails
// the whole file and names its key.
Result<Table> Decode(std::string_view data) {
  try {
    nlohmann::json doc = nlohmann::json::parse(data);
    if (!doc.is_object()) {
      return Fail(std::string("expected an object of texts, got ") + doc.type_name());
    }
    Table table;
    // Sized to the object's member count up front so that the inserts below do not rehash.
    table.reserve(doc.size());
    for (auto& [key, value] : doc.items()) {
      if (!value.is_string()) {
        return Fail("value of \"" + key + "\" is " + value.type_name() + ", not a string");
      }
      table.emplace(key, value.get<std::string>());
    }
    return table;
  } catch (const nlohmann::json::exception& e) {
    return Fail(DecoderMessage(e));
  }
}

}  // namespace

const Table* Tables::Find(std::string_view code) const {
  std::optional<size_t> i = IndexOf(code);
  // Null both for an unknown code and for a supported language whose file was never loaded.
  if (!i || !tables_[*i]) return nullptr;
  return &*tables_[*i];
}

std::string Tables::Text(std::string_view code, std::string_view key) const {
  for (std::string_view lang : {code, std::string_view("en")}) {
    if (const Table* table = Find(lang)) {
      if (auto it = table->find(key); it != table->end()) return it->second;
    }
  }
  return std::string(key);
}

std::string Tables::PluralText(std::string_view code, std::string_view key, int64_t count) const {
  for (std::string_view lang : {code, std::string_view("en")}) {
    const Table* table = Find(lang);
    if (table == nullptr) continue;
    // The form is chosen by the rules of the language being tried, so the English round uses
    // English rules: count 1 gives "one", and "req.count.one" is looked up before "req.count".
    if (PluralForm form = PluralFormOf(lang, count); form != PluralForm::kOther) {
      std::string variant = std::string(key) + "." + std::string(Name(form));
      if (auto it = table->find(variant); it != table->end()) return it->second;
    }
    // A missing variant falls back to the plain key of the same language before the English round
    // is tried.
    if (auto it = table->find(key); it != table->end()) return it->second;
  }
  return std::string(key);
}

bool Tables::Has(std::string_view code, std::string_view key) const {
  for (std::string_view lang : {code, std::string_view("en")}) {
    if (const Table* table = Find(lang); table && table->contains(key)) return true;
  }
  return false;
}

Tables LoadTables(const FileLookup& find) {
  Tables out;
  for (size_t i = 0; i < Supported.size(); ++i) {
    std::string_view code = Supported[i].code;
    std::string path = "locales/" + std::string(code) + ".json";
    std::optional<std::string_view> data = find(path);
    if (!data) {
      // Stops at the first missing file and leaves the later slots empty.
      out.error_ = Error("open " + path + ": file does not exist");
      break;
    }
    Result<Table> table = Decode(*data);
    if (!table) {
      // The decoder's message is wrapped with the language code so the log names the file that
      // failed.
      out.error_ = table.error().Wrap("locale " + std::string(code));
      break;
    }
    out.tables_[i] = std::move(*table);
  }
  return out;
}

}  // namespace tarvolin::i18n
