/*
 * Tests the translation layer end to end: normalizing language names, the supported-language list,
 * placeholder filling, and converting values to text. It also covers Tables loaded through a
 * file-lookup callback, with its fallbacks and error handling, and the Translator over the
 * embedded tables. FakeLocales feeds LoadTables from an in-memory map so a test can damage or drop
 * one file. The locale-file tests read the embedded JSON through assets::Find and compare every
 * language with English, key by key and form by form.
 */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assets/embedded.h"
#include "i18n/placeholders.h"
#include "i18n/plural.h"
#include "i18n/tables.h"
#include "i18n/translator.h"

namespace tarvolin::i18n {
namespace {

// The number of keys in en.json that are not plural variants. Adding or removing a text means
// updating this count and every locale file together, or the locale-file tests fail.
constexpr size_t kKeyCount = 491;

TEST(NormalizeTest, MapsLanguageNamesToSupportedCodesAndNewKeepsExactCodes) {
  struct Case {
    std::string_view name;
    std::string_view normalized;
    std::string_view created;  // Lang of New(name)
  };
  // Normalize trims blanks, ignores case and separators, maps pt-BR to br, pt and pt-PT to po and
  // pl to pol, and gives en for anything unsupported. New first keeps an exact supported code, so
  // "Po" fails that test and then normalizes as an unknown language to en.
  const Case cases[] = {
      {"pt-BR", "br", "br"},
      {"pt_br.UTF-8", "br", "br"},
      {"pt", "po", "po"},
      {"pt-PT", "po", "po"},
      {"pl-PL", "pol", "pol"},
      {"PL_pl", "pol", "pol"},
      {" \tpl_PL\n", "pol", "pol"},
      {"de-AT", "de", "de"},
      {"FR-ca", "fr", "fr"},
      {"es_MX", "es", "es"},
      {"it-CH", "it", "it"},
      {"en-GB", "en", "en"},
      {"nl-NL", "en", "en"},
      {"", "en", "en"},
      {"   ", "en", "en"},
      // The codes "po" and "pol" name no language; New keeps them because
      // it tests the supported codes first.
      {"po", "en", "po"},
      {"pol", "en", "pol"},
      {"br", "en", "br"},
      {"fr", "fr", "fr"},
      // Only an exact code is kept as it is.
      {"DE", "de", "de"},
      {" fr", "fr", "fr"},
      {"Po", "en", "en"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Normalize(c.name), c.normalized) << "Normalize(\"" << c.name << "\")";
    EXPECT_EQ(New(c.name).Lang, c.created) << "New(\"" << c.name << "\")";
  }
}

TEST(SupportedTest, ListsTheEightLanguagesInMenuOrderWithTheirTags) {
  std::vector<std::string_view> codes, labels, tags;
  for (const Language& l : Supported) {
    codes.push_back(l.code);
    labels.push_back(l.label);
    tags.push_back(l.tag);
    EXPECT_TRUE(IsSupported(l.code)) << l.code;
    EXPECT_EQ(Tag(l.code), l.tag) << l.code;
  }
  // The codes' order here is the menu order.
  EXPECT_EQ(codes, (std::vector<std::string_view>{"fr", "en", "de", "es", "it", "po", "br", "pol"}));
  EXPECT_EQ(labels, (std::vector<std::string_view>{"FR", "EN", "DE", "ES", "IT", "PT", "BR", "PL"}));
  EXPECT_EQ(tags,
            (std::vector<std::string_view>{"fr", "en", "de", "es", "it", "pt-PT", "pt-BR", "pl"}));

  // pt and pl are language names rather than codes, and codes are case-sensitive, so all of these
  // are unsupported and Tag falls back to "en".
  for (std::string_view other : {"", "pt", "pl", "FR", "en-GB", "xx"}) {
    EXPECT_FALSE(IsSupported(other)) << other;
    EXPECT_EQ(Tag(other), "en") << other;
  }
}

TEST(FillPlaceholdersTest, ReplacesNamedPlaceholdersOnceAndLeavesTheRest) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::vector<std::string> pairs;
    std::string_view want;
  };
  // pairs is a flat name, value, name, value list. Filling is a single pass over the text, so a
  // value containing "{state}" stays literal. In "{{n}}" only the inner brace pair around a name
  // is replaced, and the outer braces stay.
  const Case cases[] = {
      {"every occurrence", "{n} of {n}", {"n", "3"}, "3 of 3"},
      {"unnamed placeholder stays", "{a} and {b}", {"a", "x"}, "x and {b}"},
      {"names are case-sensitive", "{n}", {"N", "3"}, "{n}"},
      {"last name without value ignored", "{a}{b}", {"a", "1", "b"}, "1{b}"},
      {"no pairs", "{a}", {}, "{a}"},
      {"first pair of a name wins", "{a}", {"a", "1", "a", "2"}, "1"},
      {"value not expanded again", "{node}: {state}", {"node", "{state}", "state", "up"},
       "{state}: up"},
      {"stray braces kept", "{ {x} } {", {"x", "1"}, "{ 1 } {"},
      {"inner placeholder of a double brace", "{{n}}", {"n", "7"}, "{7}"},
      {"unclosed brace", "a {n", {"n", "1"}, "a {n"},
      {"empty value", "[{v}]", {"v", ""}, "[]"},
      {"multibyte text around", "Connecté · {rtt} ms", {"rtt", "12"}, "Connecté · 12 ms"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FillPlaceholders(c.text, c.pairs), c.want) << c.name;
  }
}

TEST(ToTextTest, PrintsTextsAsIsAndNumbersInTheirDefaultForm) {
  EXPECT_EQ(detail::ToText("abc"), "abc");
  EXPECT_EQ(detail::ToText(std::string("s")), "s");
  EXPECT_EQ(detail::ToText(std::string_view("v")), "v");
  EXPECT_EQ(detail::ToText(3), "3");
  // Integers are written exactly, even beyond the range a double can hold without loss.
  EXPECT_EQ(detail::ToText(int64_t{-9007199254740993}), "-9007199254740993");
  EXPECT_EQ(detail::ToText(uint64_t{18446744073709551615u}), "18446744073709551615");
  EXPECT_EQ(detail::ToText(2.5), "2.5");
  // Doubles print in their shortest round-trip form, so 0.1 does not show a binary tail.
  EXPECT_EQ(detail::ToText(0.1), "0.1");
  EXPECT_EQ(detail::ToText(true), "true");
  // A char prints as the character itself, not its code, and bool as true or false.
  EXPECT_EQ(detail::ToText('x'), "x");
}

// Locale files served from memory, so a test can damage one of them.
class FakeLocales {
 public:
  FakeLocales() {
    // fr, en and de hold distinct texts. Every other language's greet text is its own code, so a
    // result shows which table answered.
    files_["locales/fr.json"] = R"({"greet": "Bonjour", "only.fr": "seulement"})";
    files_["locales/en.json"] = R"({"greet": "Hello", "bye": "Goodbye", "only.en": "only"})";
    files_["locales/de.json"] = R"({"greet": "Hallo"})";
    for (std::string code : {"es", "it", "po", "br", "pol"}) {
      files_["locales/" + code + ".json"] = R"({"greet": ")" + code + R"("})";
    }
  }
  void Set(const std::string& code, std::string data) { files_["locales/" + code + ".json"] = data; }
  void Remove(const std::string& code) { files_.erase("locales/" + code + ".json"); }
  Tables Load() const {
    // A path absent from the map yields nullopt, which LoadTables reports as a missing file (see
    // the "missing" case below).
    return LoadTables([this](std::string_view path) -> std::optional<std::string_view> {
      auto it = files_.find(std::string(path));
      if (it == files_.end()) return std::nullopt;
      return it->second;
    });
  }

 private:
  std::map<std::string, std::string> files_;
};

TEST(TablesTest, LookupFallsBackToEnglishThenToTheKey) {
  Tables tables = FakeLocales().Load();
  ASSERT_FALSE(tables.error().has_value()) << tables.error()->message();
  struct Case {
    std::string_view lang, key, want;
    bool has;
  };
  // Lookup goes language, then English, then the key itself. Has is true whenever a text is found
  // in the language or in English, and false when the key comes back as itself.
  const Case cases[] = {
      {"de", "greet", "Hallo", true},
      {"de", "bye", "Goodbye", true},  // missing in German, present in English
      {"de", "only.fr", "only.fr", false},
      {"de", "nothing.here", "nothing.here", false},
      {"fr", "only.fr", "seulement", true},
      {"pol", "greet", "pol", true},
      {"xx", "greet", "Hello", true},  // an unknown code reads English
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tables.Text(c.lang, c.key), c.want) << c.lang << " " << c.key;
    EXPECT_EQ(tables.Has(c.lang, c.key), c.has) << c.lang << " " << c.key;
  }
}

TEST(TablesTest, PluralTextTakesTheCountsFormThenTheKeyThenEnglishByEnglishRules) {
  FakeLocales files;
  files.Set("en", R"({"n.item": "{n} items", "n.item.one": "{n} item"})");
  files.Set("pol", R"({"n.item": "other", "n.item.one": "one", "n.item.few": "few"})");
  Tables tables = files.Load();
  ASSERT_FALSE(tables.error().has_value()) << tables.error()->message();
  struct Case {
    std::string_view lang;
    int64_t count;
    std::string_view want;
  };
  // The form comes from the language's own rules when it has the key: pol 23 ends in 3, so few.
  // pol 5 is many, which has no text, so the key's own text is used. When the language lacks the
  // key, English text is chosen by English rules, so fr 0 gives other although French rules would
  // say one.
  const Case cases[] = {
      {"pol", 1, "one"},
      {"pol", 23, "few"},
      {"pol", 5, "other"},      // no "many" text: the key's own
      {"de", 1, "{n} item"},    // German lacks the key: English
      {"fr", 0, "{n} items"},   // English text, English rules: 0 is no "one" there
      {"xx", 1, "{n} item"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tables.PluralText(c.lang, "n.item", c.count), c.want) << c.lang << " " << c.count;
  }
  // A key no table holds comes back as itself.
  EXPECT_EQ(tables.PluralText("pol", "n.none", 1), "n.none");
}

TEST(TablesTest, ADamagedFileStopsLoadingAndLaterLanguagesFallBack) {
  struct Case {
    std::string_view name;
    std::string code;              // the file that is damaged
    std::optional<std::string> data;  // none: the file is missing
    std::string wantError;         // beginning of the remembered error
  };
  // Loading reads the files in Supported order and stops at the first bad one. The error names the
  // language, or the path for a missing file.
  const Case cases[] = {
      {"truncated", "de", R"({"greet": "Hal)", "locale de: parse error"},
      {"array", "de", R"(["greet"])", "locale de: expected an object of texts, got array"},
      {"number text", "de", R"({"greet": 5})", "locale de: value of \"greet\" is number"},
      {"nested object", "de", R"({"greet": {"x": "y"}})", "locale de: value of \"greet\" is object"},
      {"bad UTF-8", "de", "{\"greet\": \"Hal\xC3\x28o\"}", "locale de: parse error"},
      {"empty file", "de", "", "locale de: parse error"},
      {"missing", "de", std::nullopt, "open locales/de.json: file does not exist"},
  };
  for (const Case& c : cases) {
    FakeLocales files;
    if (c.data) {
      files.Set(c.code, *c.data);
    } else {
      files.Remove(c.code);
    }
    Tables tables = files.Load();
    ASSERT_TRUE(tables.error().has_value()) << c.name;
    EXPECT_TRUE(tables.error()->message().starts_with(c.wantError))
        << c.name << ": " << tables.error()->message();
    // French and English were read before the damaged file and stay.
    EXPECT_EQ(tables.Text("fr", "greet"), "Bonjour") << c.name;
    EXPECT_EQ(tables.Text("en", "greet"), "Hello") << c.name;
    // German and every language after it read English.
    for (std::string_view later : {"de", "es", "it", "po", "br", "pol"}) {
      // Find gives nullptr for a language that has no table of its own.
      EXPECT_EQ(tables.Find(later), nullptr) << c.name << " " << later;
      EXPECT_EQ(tables.Text(later, "greet"), "Hello") << c.name << " " << later;
    }
  }
}

TEST(TablesTest, WithoutEnglishLaterLanguagesShowTheKeys) {
  FakeLocales files;
  files.Set("en", "not json");
  Tables tables = files.Load();
  ASSERT_TRUE(tables.error().has_value());
  // en fails after fr has loaded, so French keeps its own texts but shows keys where it lacks one.
  // German and the later languages, with no English to fall back on, show keys and report Has as
  // false.
  EXPECT_TRUE(tables.error()->message().starts_with("locale en: ")) << tables.error()->message();
  EXPECT_EQ(tables.Text("fr", "greet"), "Bonjour");
  EXPECT_EQ(tables.Text("fr", "bye"), "bye");
  EXPECT_EQ(tables.Text("de", "greet"), "greet");
  EXPECT_FALSE(tables.Has("de", "greet"));
  EXPECT_TRUE(tables.Has("fr", "greet"));
}

TEST(TranslatorTest, LooksUpTheEmbeddedTablesWithFallbacks) {
  // Load is called again in the failure message only, so a failing load is reported with its error
  // text.
  ASSERT_TRUE(Load().has_value()) << Load().error().message();
  Translator en = New("en");
  EXPECT_EQ(en.T("na"), "not available");
  EXPECT_EQ(en.T("app.title"), "Tarvolin Console");
  EXPECT_TRUE(en.Has("conn.ok"));
  EXPECT_EQ(New("de").T("no.such.key"), "no.such.key");
  EXPECT_FALSE(New("de").Has("no.such.key"));
  // A translator built by hand for a language without a table reads English.
  EXPECT_EQ(Translator{"xx"}.T("na"), "not available");
  EXPECT_TRUE(Translator{"xx"}.Has("na"));
}

TEST(TranslatorTest, TfFillsNamedValuesOfAnyType) {
  Translator en = New("en");
  EXPECT_EQ(en.Tf("req.count", "n", 3), "3 lines shown");
  EXPECT_EQ(en.Tf("toast.action", "action", "Drain", "node", std::string("proxy-1"), "outcome",
                  std::string_view("Confirmed")),
            "Drain of proxy-1: Confirmed (observed state: {state})");
  EXPECT_EQ(en.Tf("conn.ok", "rtt", int64_t{12}, "time", "14:03:09"),
            "Connected · RTT 12 ms · sync 14:03:09");
  EXPECT_EQ(en.Tf("tele.capacity", "pct", "12%", "nic", 10.5), "12% of 10.5");
  // A trailing name without a value is ignored, and an unsigned 500 prints the same as the text
  // "500", so both calls give the same string.
  EXPECT_EQ(en.Tf("req.sampled", "max", 500u, "extra"), en.Tf("req.sampled", "max", "500"));
  EXPECT_EQ(en.Tf("no.such.key", "n", 1), "no.such.key");
}

TEST(TranslatorTest, LoadingOnceIsSafeFromManyThreads) {
  // got holds one slot for each of the eight supported languages, so each Supported[i] is in
  // range.
  std::vector<std::string> got(8);
  {
    std::vector<std::jthread> threads;
    for (size_t i = 0; i < got.size(); ++i) {
      threads.emplace_back([&got, i] { got[i] = New(Supported[i].code).T("app.title"); });
    }
  }
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i], "Tarvolin Console") << Supported[i].code;
  }
}

// Placeholders such as "{node}" in a text.
std::set<std::string> PlaceholdersOf(const std::string& text) {
  // Only names made of letters, digits and underscores count, so stray braces are not taken for
  // placeholders.
  static const std::regex kPlaceholder(R"(\{[A-Za-z0-9_]+\})");
  std::set<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), kPlaceholder);
       it != std::sregex_iterator(); ++it) {
    out.insert(it->str());
  }
  return out;
}

std::map<std::string, std::string> ReadLocale(std::string_view code) {
  // Every failure is reported through ADD_FAILURE and gives an empty map; callers skip an empty
  // table as already reported.
  std::optional<std::string_view> data = assets::Find("locales/" + std::string(code) + ".json");
  if (!data) {
    ADD_FAILURE() << code << ".json is not embedded";
    return {};
  }
  // With exceptions off, a parse error yields a discarded value, which is not an object and so is
  // reported below.
  nlohmann::json doc = nlohmann::json::parse(*data, nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) {
    ADD_FAILURE() << code << ".json is not a JSON object";
    return {};
  }
  std::map<std::string, std::string> out;
  for (auto& [key, value] : doc.items()) {
    // A value that is not a string is reported and left out, so the other keys of that file are
    // still checked.
    if (!value.is_string()) {
      ADD_FAILURE() << code << ": " << key << " is not a text";
      continue;
    }
    out[key] = value.get<std::string>();
  }
  return out;
}

// The counted key and the plural form of a variant key ("req.count.one"), or
// nothing for a key of its own.
std::optional<std::pair<std::string, PluralForm>> VariantOf(const std::string& key) {
  const size_t dot = key.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  // Only the last dot segment is tried as a form name: "req.count.one" gives ("req.count", kOne),
  // while in "req.count" the segment "count" is no form, so the key stands on its own.
  std::optional<PluralForm> form = PluralFormNamed(std::string_view(key).substr(dot + 1));
  if (!form) return std::nullopt;
  return std::pair{key.substr(0, dot), *form};
}

// The keys of a table that are no plural variants.
std::map<std::string, std::string> KeysOfTheirOwn(const std::map<std::string, std::string>& table) {
  std::map<std::string, std::string> out;
  for (const auto& [key, text] : table) {
    if (!VariantOf(key)) out[key] = text;
  }
  return out;
}

TEST(LocaleFilesTest, AllEightHoldTheSameKeysWithTheEnglishPlaceholders) {
  const std::map<std::string, std::string> en = KeysOfTheirOwn(ReadLocale("en"));
  EXPECT_EQ(en.size(), kKeyCount);
  // A key is either "na" or at least two lowercase dotted segments. It is checked over every
  // English key, plural variants included.
  static const std::regex kKeyShape(R"(na|[a-z0-9_]+(\.[a-z0-9_]+)+)");
  for (const auto& [key, text] : ReadLocale("en")) {
    EXPECT_TRUE(std::regex_match(key, kKeyShape)) << "key " << key;
  }
  for (const Language& lang : Supported) {
    const std::map<std::string, std::string> table = KeysOfTheirOwn(ReadLocale(lang.code));
    if (table.empty()) continue;  // already reported
    // Each language must hold exactly the English keys that are not variants. Missing keys are
    // reported in the loop below, and extra ones in the loop after it.
    EXPECT_EQ(table.size(), kKeyCount) << lang.code;
    for (const auto& [key, text] : en) {
      auto it = table.find(key);
      if (it == table.end()) {
        ADD_FAILURE() << lang.code << " lacks " << key;
        continue;
      }
      EXPECT_FALSE(it->second.empty()) << lang.code << " " << key << " is empty";
      // The same placeholders, no more and no fewer: Tf fills only the
      // names the code passes.
      EXPECT_EQ(PlaceholdersOf(it->second), PlaceholdersOf(text)) << lang.code << " " << key;
    }
    for (const auto& [key, text] : table) {
      EXPECT_TRUE(en.contains(key)) << lang.code << " has the extra key " << key;
    }
  }
  // The embedded files that passed these checks must also load without error through the real
  // loader.
  EXPECT_TRUE(Load().has_value());
}

TEST(LocaleFilesTest, EveryLanguageHoldsEachCountedTextInEveryFormItsPluralRulesUse) {
  const std::map<std::string, std::string> en = ReadLocale("en");
  // A counted key is one with an English "one" form: English rules use it for 1.
  std::set<std::string> counted;
  for (const auto& [key, text] : en) {
    // A counted stem is any key that has an English ".one" variant, since English rules give 1 the
    // one form.
    if (auto variant = VariantOf(key); variant && variant->second == PluralForm::kOne) {
      counted.insert(variant->first);
    }
  }
  EXPECT_EQ(counted, (std::set<std::string>{"detail.cpus", "itc.acceptances", "itc.count",
                                            "itc.truncated", "req.count", "table.count",
                                            "topo.site_nodes"}));
  for (const Language& lang : Supported) {
    const std::map<std::string, std::string> table = ReadLocale(lang.code);
    const std::vector<PluralForm> forms = PluralFormsOf(lang.code);
    ASSERT_FALSE(forms.empty()) << lang.code << " has no plural rules";
    for (const std::string& stem : counted) {
      for (PluralForm form : forms) {
        // other is the stem itself, so only the remaining forms need their own keys.
        if (form == PluralForm::kOther) continue;  // the key itself
        const std::string key = stem + "." + std::string(Name(form));
        auto it = table.find(key);
        if (it == table.end()) {
          ADD_FAILURE() << lang.code << " lacks " << key << ", a form its plural rules use";
          continue;
        }
        EXPECT_FALSE(it->second.empty()) << lang.code << " " << key << " is empty";
        // Every variant must carry exactly the placeholders of the stem's English base text.
        EXPECT_EQ(PlaceholdersOf(it->second), PlaceholdersOf(en.at(stem))) << lang.code << " " << key;
      }
    }
    for (const auto& [key, text] : table) {
      std::optional<std::pair<std::string, PluralForm>> variant = VariantOf(key);
      if (!variant) continue;
      EXPECT_TRUE(counted.contains(variant->first)) << lang.code << " " << key << ": not a counted key";
      // The reverse check: any variant must belong to a counted stem and name a form other than
      // other that appears in this language's form list.
      EXPECT_TRUE(variant->second != PluralForm::kOther && std::ranges::count(forms, variant->second) == 1)
          << lang.code << " " << key << ": a form its plural rules do not use";
    }
  }
}

}  // namespace
}  // namespace tarvolin::i18n
