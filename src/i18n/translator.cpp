/*
 * Maps language names to supported codes and backs every Translator lookup with one lazily loaded
 * Tables instance. Shared loads the tables on first use with the embedded asset lookup; Load, New
 * and every lookup reach it, so the first caller pays for loading and the rest only read. Fill and
 * FillCounted take the text from the tables and pass it with the pairs to FillPlaceholders.
 */
#include "i18n/translator.h"

#include <algorithm>
#include <mutex>

#include "assets/embedded.h"
#include "i18n/placeholders.h"
#include "i18n/tables.h"
#include "platform/display_language.h"

namespace tarvolin::i18n {
namespace {

// Loaded once, then only read, from any thread, without locks.
const Tables& Shared() {
  static std::once_flag once;
  static Tables tables;
  // std::call_once runs the loader once even when several threads arrive first together; the
  // others wait until it has finished, so they never see half-filled tables.
  std::call_once(once, [] {
    tables = LoadTables([](std::string_view path) { return assets::Find(path); });
  });
  return tables;
}

bool IsSpace(char c) {
  // The same characters std::isspace accepts in the "C" locale, without depending on the current
  // locale.
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

bool IsSupported(std::string_view code) {
  return std::ranges::any_of(Supported, [&](const Language& l) { return l.code == code; });
}

// Trims, lowercases ASCII letters and turns "_" into "-": "  PL-pl " becomes "pl-pl" and then
// "pol", "pt_BR" becomes "pt-br" and then "br".
std::string Normalize(std::string_view name) {
  while (!name.empty() && IsSpace(name.front())) name.remove_prefix(1);
  while (!name.empty() && IsSpace(name.back())) name.remove_suffix(1);
  std::string n(name);
  for (char& c : n) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '_') c = '-';
  }
  // First match wins: "pt-br" before the other Portuguese names.
  if (n.starts_with("pt-br")) return "br";
  if (n.starts_with("pt")) return "po";
  if (n.starts_with("pl")) return "pol";
  // Prefix matching, so a regional name such as "fr-CA" maps to "fr".
  for (std::string_view code : {"fr", "de", "es", "it"}) {
    if (n.starts_with(code)) return std::string(code);
  }
  return "en";
}

Result<void> Load() {
  const Tables& tables = Shared();
  // Each call reports the error kept from the single load, so repeated calls give the same
  // outcome.
  if (tables.error()) return Fail(*tables.error());
  return {};
}

std::string_view Tag(std::string_view code) {
  for (const Language& l : Supported) {
    if (l.code == code) return l.tag;
  }
  return "en";
}

std::string DetectLanguage() {
  std::vector<std::string> names = platform::PreferredDisplayLanguages();
  // Only the first preferred language is used; an unsupported one goes through Normalize and
  // becomes "en".
  if (names.empty()) return "en";
  return Normalize(names.front());
}

std::string Translator::T(std::string_view key) const { return Shared().Text(Lang, key); }

bool Translator::Has(std::string_view key) const { return Shared().Has(Lang, key); }

std::string Translator::Fill(std::string_view key, std::span<const std::string> pairs) const {
  return FillPlaceholders(T(key), pairs);
}

std::string Translator::FillCounted(std::string_view key, int64_t count,
                                    std::span<const std::string> pairs) const {
  return FillPlaceholders(Shared().PluralText(Lang, key, count), pairs);
}

Translator New(std::string_view codeOrName) {
  // Called for its side effect: the tables are loaded before the first lookup.
  Shared();
  // Checked before Normalize so that the codes "po" and "pol" survive; "pl-PL" takes the Normalize
  // path and becomes "pol".
  if (IsSupported(codeOrName)) return Translator{std::string(codeOrName)};
  return Translator{Normalize(codeOrName)};
}

}  // namespace tarvolin::i18n
