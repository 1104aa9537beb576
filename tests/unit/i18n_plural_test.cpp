/*
 * Tests plural handling. PluralFormOf maps a language code and a count to a CLDR category, and
 * PluralFormsOf lists the categories a language uses. The rule table pairs each supported language
 * with condition strings that MeetsPluralCondition evaluates. Translator::Tn picks the text for
 * the count's category. An unknown code gets kOther and an empty form list.
 */
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "i18n/plural.h"
#include "i18n/plural_rules.h"
#include "i18n/translator.h"

namespace tarvolin::i18n {
namespace {

using enum PluralForm;

TEST(PluralFormOfTest, FollowsEachLanguagesCardinalRules) {
  struct Case {
    std::string_view code;
    int64_t count;
    PluralForm want;
  };
  // Negative counts are judged by their magnitude: en -1 is one and pol -3 is few. French,
  // Spanish, Italian and Portuguese use many for exact multiples of a million, so 1000001 is
  // other. Polish few needs a last digit of 2 to 4 outside 12 to 14, so 22 and 102 are few while
  // 112 is many.
  const Case cases[] = {
      {"en", 0, kOther},      {"en", 1, kOne},         {"en", 2, kOther},
      {"en", -1, kOne},       {"de", 1, kOne},         {"de", 11, kOther},
      {"fr", 0, kOne},        {"fr", 1, kOne},         {"fr", 2, kOther},
      {"fr", 1000000, kMany}, {"fr", 3000000, kMany},  {"fr", 1000001, kOther},
      {"es", 0, kOther},      {"es", 1, kOne},         {"es", 1000000, kMany},
      {"it", 0, kOther},      {"it", 1, kOne},         {"it", 2000000, kMany},
      {"po", 0, kOther},      {"po", 1, kOne},         {"po", 1000000, kMany},
      {"br", 0, kOne},        {"br", 1, kOne},         {"br", 2, kOther},
      {"pol", 0, kMany},      {"pol", 1, kOne},        {"pol", 2, kFew},
      {"pol", 4, kFew},       {"pol", 5, kMany},       {"pol", 11, kMany},
      {"pol", 12, kMany},     {"pol", 14, kMany},      {"pol", 21, kMany},
      {"pol", 22, kFew},      {"pol", 102, kFew},      {"pol", 112, kMany},
      {"pol", 1000000, kMany}, {"pol", -3, kFew},
      {"xx", 1, kOther},  // an unknown code has no rules
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PluralFormOf(c.code, c.count), c.want) << c.code << " " << c.count;
  }
  // The most negative count has a magnitude too.
  EXPECT_EQ(PluralFormOf("pol", std::numeric_limits<int64_t>::min()), kMany);  // ...808
}

TEST(PluralFormsOfTest, ListsTheFormsEachLanguageUsesWithOtherLast) {
  // The lists follow enum order, so other comes last.
  EXPECT_EQ(PluralFormsOf("en"), (std::vector{kOne, kOther}));
  EXPECT_EQ(PluralFormsOf("fr"), (std::vector{kOne, kMany, kOther}));
  EXPECT_EQ(PluralFormsOf("pol"), (std::vector{kOne, kFew, kMany, kOther}));
  EXPECT_TRUE(PluralFormsOf("xx").empty());
  for (size_t i = 0; i < kPluralFormNames.size(); ++i) {
    // kPluralFormNames is indexed in enum order, so each index cast back to PluralForm matches the
    // form its name parses to.
    EXPECT_EQ(PluralFormNamed(kPluralFormNames[i]), static_cast<PluralForm>(i));
  }
  EXPECT_EQ(PluralFormNamed("several"), std::nullopt);
}

TEST(PluralRuleTableTest, HoldsEverySupportedLanguageWithConditionsThatRead) {
  const auto table = PluralRuleTable();
  ASSERT_EQ(table.size(), Supported.size());
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].code, Supported[i].code);
    // size is the number of rules used from the rules array. The loop only checks that every
    // condition parses for a sample of counts, not which form it selects.
    for (size_t k = 0; k < table[i].size; ++k) {
      for (uint64_t n : {0, 1, 2, 5, 12, 22, 1000000}) {
        EXPECT_TRUE(MeetsPluralCondition(table[i].rules[k].condition, n).has_value())
            << table[i].code << ": " << table[i].rules[k].condition;
      }
    }
  }
}

TEST(MeetsPluralConditionTest, ReadsCldrSyntaxAndRefusesWhatIsNotWellFormed) {
  struct Case {
    std::string_view condition;
    uint64_t n;
    std::optional<bool> want;
  };
  // A missing value means a malformed condition. Accepted syntax includes comma lists, ranges
  // a..b, a % modulus, and/or, and the operands v, t, w, f, c and e, which are all 0 for whole
  // numbers, so "e != 0..5" fails. Refused forms include a reversed range, % 0, an overflowing
  // literal, a keyword run into an operand, two relations without a connective, and unknown
  // operands.
  const Case cases[] = {
      {"i = 1", 1, true},
      {"i = 1", 2, false},
      {"n != 1", 2, true},
      {"i = 0,1", 0, true},
      {"i = 2..4,7", 7, true},
      {"i = 2..4,7", 5, false},
      {"i % 10 = 2..4 and i % 100 != 12..14", 22, true},
      {"i % 10 = 2..4 and i % 100 != 12..14", 12, false},
      {"i = 5 or i = 6", 6, true},
      {"v = 0 and t = 0 and w = 0 and f = 0 and c = 0 and e = 0", 9, true},  // whole numbers
      {"e != 0..5", 1000000, false},
      {"  i  =  1  ", 1, true},
      {"", 1, std::nullopt},
      {"i =", 1, std::nullopt},
      {"i == 1", 1, std::nullopt},
      {"x = 1", 1, std::nullopt},
      {"in = 1", 1, std::nullopt},
      {"i = 1 and", 1, std::nullopt},
      {"i = 1 andv = 0", 1, std::nullopt},
      {"i % 0 = 1", 1, std::nullopt},
      {"i = 4..2", 3, std::nullopt},
      {"i = 1 i = 2", 1, std::nullopt},
      {"i = 99999999999999999999", 1, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MeetsPluralCondition(c.condition, c.n), c.want) << "'" << c.condition << "' " << c.n;
  }
}

TEST(TranslatorTnTest, PicksTheBuiltInTextOfTheCountsForm) {
  struct Case {
    std::string_view code;
    int64_t count;
    std::string want;
  };
  const Case cases[] = {
      {"en", 1, "1 line shown"},
      {"en", 0, "0 lines shown"},
      {"fr", 0, "0 ligne affichée"},
      {"fr", 2, "2 lignes affichées"},
      {"fr", 1000000, "1000000 de lignes affichées"},
      {"de", 1, "1 Zeile angezeigt"},
      {"po", 0, "0 linhas apresentadas"},
      {"br", 0, "0 linha exibida"},
      {"pol", 1, "1 wyświetlony wiersz"},
      {"pol", 3, "3 wyświetlone wiersze"},
      {"pol", 13, "13 wyświetlonych wierszy"},
      {"pol", 24, "24 wyświetlone wiersze"},
  };
  for (const Case& c : cases) {
    // Tn chooses the form from its count, and the trailing "n", count pair fills {n}. For fr
    // 1000000 the many form gives "de lignes".
    EXPECT_EQ(New(c.code).Tn("req.count", c.count, "n", c.count), c.want) << c.code << " " << c.count;
  }
  // Without name and value pairs, Tn still picks the form (Polish 2 is few), and an unknown key
  // comes back as itself.
  EXPECT_EQ(New("pol").Tn("itc.acceptances", 2), "akceptacje");
  EXPECT_EQ(New("en").Tn("no.such.key", 1), "no.such.key");
}

}  // namespace
}  // namespace tarvolin::i18n
