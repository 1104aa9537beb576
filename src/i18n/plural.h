// Plural forms of counted texts. Each language's CLDR cardinal rules say which
// form a count takes ("one" for 1 in English; "one", "few" or "many" for whole
// numbers in Polish); Translator::Tn picks the text of that form, and the
// locale check asks every language for every form its rules use.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tarvolin::i18n {

// The CLDR plural categories. A counted text's key holds the "other" form;
// the others are the key followed by "." and the form's name
// ("req.count.one").
enum class PluralForm : uint8_t { kZero, kOne, kTwo, kFew, kMany, kOther };

// Names of the forms, indexed by PluralForm.
inline constexpr std::array<std::string_view, 6> kPluralFormNames = {"zero", "one", "two",
                                                                     "few",  "many", "other"};

inline std::string_view Name(PluralForm form) { return kPluralFormNames[static_cast<size_t>(form)]; }

// The form named `name`, nothing for another text.
std::optional<PluralForm> PluralFormNamed(std::string_view name);

// The form that the whole number `count` takes in the language `code` (its
// magnitude counts, as CLDR's operands do); "other" for an unknown code.
PluralForm PluralFormOf(std::string_view code, int64_t count);

// The forms the rules of `code` use, in enum order, "other" last; empty for
// an unknown code.
std::vector<PluralForm> PluralFormsOf(std::string_view code);

// Whether the whole number `n` meets a CLDR plural condition such as
// "v = 0 and i % 10 = 2..4 and i % 100 != 12..14" (relations joined by "and"
// and "or"; "=" and "!=" against lists of values and ranges; operands n, i,
// v, w, f, t, c and e). Nothing when the condition is not well formed.
std::optional<bool> MeetsPluralCondition(std::string_view condition, uint64_t n);

}  // namespace tarvolin::i18n
