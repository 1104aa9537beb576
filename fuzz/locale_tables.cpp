// Loading of the locale tables (i18n::LoadTables) from files that are cut
// out of the fuzz input, one per supported language in table order, and the
// filling of "{name}" placeholders in the texts read. The languages loaded
// are a prefix of the table, exactly those whose files are objects of texts;
// every text is found again by its key; filling a text's placeholders with
// themselves gives the text back.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "i18n/placeholders.h"
#include "i18n/tables.h"
#include "inputs.h"
#include "support.h"

using namespace tarvolin;

namespace {

bool IsTextObject(std::string_view file) {
  const nlohmann::json doc = nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !doc.is_object()) return false;
  for (const auto& item : doc.items()) {
    if (!item.value().is_string()) return false;
  }
  return true;
}

void CheckPlaceholders(std::string_view text) {
  std::vector<std::string> same;
  std::vector<std::string> empty;
  for (size_t open = text.find('{'); open != std::string_view::npos && same.size() < 16;
       open = text.find('{', open + 1)) {
    const size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) break;
    const std::string name(text.substr(open + 1, close - open - 1));
    same.insert(same.end(), {name, "{" + name + "}"});
    empty.insert(empty.end(), {name, ""});
  }
  FUZZ_CHECK(i18n::FillPlaceholders(text, {}) == text, "no pairs changed the text");
  FUZZ_CHECK(i18n::FillPlaceholders(text, same) == text, "filling placeholders with themselves");
  FUZZ_CHECK(i18n::FillPlaceholders(text, empty).size() <= text.size(), "empty values grew the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  std::vector<std::string_view> files;
  while (!in.empty() && files.size() < i18n::Supported.size()) files.push_back(in.Until(fuzz::kPartSeparator));

  const i18n::Tables tables = i18n::LoadTables([&](std::string_view path) -> std::optional<std::string_view> {
    for (size_t i = 0; i < files.size(); ++i) {
      if (path == "locales/" + std::string(i18n::Supported[i].code) + ".json") return files[i];
    }
    return std::nullopt;
  });

  size_t loaded = 0;
  while (loaded < files.size() && IsTextObject(files[loaded])) ++loaded;
  FUZZ_CHECK(tables.error().has_value() == (loaded < i18n::Supported.size()), "error and tables disagree");

  for (size_t i = 0; i < i18n::Supported.size(); ++i) {
    const std::string_view code = i18n::Supported[i].code;
    const i18n::Table* table = tables.Find(code);
    FUZZ_CHECK((table != nullptr) == (i < loaded), "language " + std::string(code) + " loaded or not");
    if (table == nullptr) continue;
    for (const auto& [key, text] : *table) {
      FUZZ_CHECK(tables.Has(code, key), "a loaded key is missing: " + key);
      FUZZ_CHECK(tables.Text(code, key) == text, "a loaded text is not found again: " + key);
      CheckPlaceholders(text);
    }
  }
  // A key no file holds falls back to itself.
  const std::string unknown = "\x01no such key";
  const bool held = (tables.Find("fr") && tables.Find("fr")->contains(unknown)) ||
                    (tables.Find("en") && tables.Find("en")->contains(unknown));
  if (!held) FUZZ_CHECK(tables.Text("fr", unknown) == unknown, "a missing key does not fall back to itself");
  return 0;
}
