// The table of plural rules that scripts/gen-plural-rules writes into
// plural_rules.cpp from CLDR's plurals.xml; plural.cpp reads it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "i18n/plural.h"

namespace tarvolin::i18n {

struct PluralRule {
  PluralForm form;
  std::string_view condition;  // CLDR syntax, without the samples
};

// One language's rules in CLDR's order; "other" is left out, it is what a
// count that meets no condition takes.
struct PluralRules {
  std::string_view code;  // a supported code, "pol"
  std::array<PluralRule, 5> rules;
  uint8_t size;
};

// Every supported language's rules, in menu order.
std::span<const PluralRules> PluralRuleTable();

}  // namespace tarvolin::i18n
