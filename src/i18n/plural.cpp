#include "i18n/plural.h"

#include <algorithm>
#include <charconv>

#include "i18n/plural_rules.h"

namespace tarvolin::i18n {
namespace {

// CLDR's operands of a whole number written without exponent: n and i are the
// number; the fraction digits (v, w, f, t) and the exponent (c, e) are 0.
uint64_t OperandOf(char name, uint64_t n) {
  return name == 'n' || name == 'i' ? n : 0;
}

bool IsOperand(char c) {
  return c == 'n' || c == 'i' || c == 'v' || c == 'w' || c == 'f' || c == 't' || c == 'c' ||
         c == 'e';
}

bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }

// Reads one condition, token by token, and evaluates it for one number.
class ConditionReader {
 public:
  ConditionReader(std::string_view text, uint64_t n) : rest_(text), n_(n) {}

  // condition = and_condition ("or" and_condition)*
  std::optional<bool> Condition() {
    bool any = false;
    do {
      std::optional<bool> all = AndCondition();
      if (!all) return std::nullopt;
      any = any || *all;
    } while (Word("or"));
    SkipSpace();
    if (!rest_.empty()) return std::nullopt;
    return any;
  }

 private:
  // and_condition = relation ("and" relation)*
  std::optional<bool> AndCondition() {
    bool all = true;
    do {
      std::optional<bool> r = Relation();
      if (!r) return std::nullopt;
      all = all && *r;
    } while (Word("and"));
    return all;
  }

  // relation = operand ("%" value)? ("=" | "!=") (value | value ".." value) ("," ...)*
  std::optional<bool> Relation() {
    SkipSpace();
    if (rest_.empty() || !IsOperand(rest_[0]) || (rest_.size() > 1 && IsLetter(rest_[1]))) {
      return std::nullopt;
    }
    uint64_t value = OperandOf(rest_[0], n_);
    rest_.remove_prefix(1);
    if (Symbol("%")) {
      std::optional<uint64_t> modulus = Number();
      if (!modulus || *modulus == 0) return std::nullopt;
      value %= *modulus;
    }
    bool negated = false;
    if (Symbol("!=")) {
      negated = true;
    } else if (!Symbol("=")) {
      return std::nullopt;
    }
    bool in = false;
    do {
      std::optional<uint64_t> low = Number();
      if (!low) return std::nullopt;
      uint64_t high = *low;
      if (Symbol("..")) {
        std::optional<uint64_t> h = Number();
        if (!h || *h < *low) return std::nullopt;
        high = *h;
      }
      in = in || (value >= *low && value <= high);
    } while (Symbol(","));
    return negated ? !in : in;
  }

  void SkipSpace() {
    while (!rest_.empty() && rest_[0] == ' ') rest_.remove_prefix(1);
  }

  bool Symbol(std::string_view s) {
    SkipSpace();
    if (!rest_.starts_with(s)) return false;
    rest_.remove_prefix(s.size());
    return true;
  }

  // A keyword, not the start of a longer word.
  bool Word(std::string_view w) {
    SkipSpace();
    if (!rest_.starts_with(w) || (rest_.size() > w.size() && IsLetter(rest_[w.size()]))) return false;
    rest_.remove_prefix(w.size());
    return true;
  }

  std::optional<uint64_t> Number() {
    SkipSpace();
    uint64_t v = 0;
    auto [end, ec] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), v);
    if (ec != std::errc{}) return std::nullopt;
    rest_.remove_prefix(static_cast<size_t>(end - rest_.data()));
    return v;
  }

  std::string_view rest_;
  uint64_t n_;
};

const PluralRules* RulesOf(std::string_view code) {
  for (const PluralRules& rules : PluralRuleTable()) {
    if (rules.code == code) return &rules;
  }
  return nullptr;
}

}  // namespace

std::optional<PluralForm> PluralFormNamed(std::string_view name) {
  for (size_t i = 0; i < kPluralFormNames.size(); ++i) {
    if (kPluralFormNames[i] == name) return static_cast<PluralForm>(i);
  }
  return std::nullopt;
}

std::optional<bool> MeetsPluralCondition(std::string_view condition, uint64_t n) {
  return ConditionReader(condition, n).Condition();
}

PluralForm PluralFormOf(std::string_view code, int64_t count) {
  const PluralRules* rules = RulesOf(code);
  if (rules == nullptr) return PluralForm::kOther;
  // The magnitude, without overflow for the most negative count.
  const uint64_t n = count < 0 ? uint64_t{0} - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  for (size_t k = 0; k < rules->size; ++k) {
    // A condition that does not read (the generated table is tested) is met
    // by no count.
    if (MeetsPluralCondition(rules->rules[k].condition, n).value_or(false)) return rules->rules[k].form;
  }
  return PluralForm::kOther;
}

std::vector<PluralForm> PluralFormsOf(std::string_view code) {
  const PluralRules* rules = RulesOf(code);
  if (rules == nullptr) return {};
  std::vector<PluralForm> forms;
  for (size_t k = 0; k < rules->size; ++k) forms.push_back(rules->rules[k].form);
  forms.push_back(PluralForm::kOther);
  std::ranges::sort(forms);
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

}  // namespace tarvolin::i18n
