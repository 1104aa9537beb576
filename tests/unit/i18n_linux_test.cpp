// How the console picks its language on Linux: from the locale variables
// (LANGUAGE, LC_ALL, LC_MESSAGES, LANG), the first supported one winning.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "i18n/translator.h"

namespace tarvolin::i18n {
namespace {

// Saves each locale variable, then unsets all four before each test and restores them afterwards.
// Every test therefore starts from an empty locale environment and leaves the process's
// environment as it found it.
class DetectLanguageTest : public ::testing::Test {
 protected:
  static constexpr const char* kVars[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  void SetUp() override {
    for (const char* v : kVars) {
      const char* old = std::getenv(v);
      // An optional separates a variable that was unset from one set to an empty string, so
      // TearDown can restore either one exactly.
      saved_.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(v);
    }
  }
  void TearDown() override {
    for (auto& [v, old] : saved_) {
      if (old) {
        ::setenv(v.c_str(), old->c_str(), 1);
      } else {
        ::unsetenv(v.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(DetectLanguageTest, NormalizesTheFirstPreferredLanguage) {
  struct Case {
    std::string_view name;
    std::map<std::string, std::string> env;
    std::string_view want;
  };
  // LANGUAGE is a colon list whose first entry decides. pt_BR maps to br, pt_PT to po and pl to
  // pol. C and unsupported languages fall back to en.
  const Case cases[] = {
      {"nothing set", {}, "en"},
      {"C locale", {{"LANG", "C"}}, "en"},
      {"LANG", {{"LANG", "de_AT.UTF-8"}}, "de"},
      {"LANGUAGE list first wins", {{"LANGUAGE", "pt_BR:fr"}, {"LANG", "it_IT.UTF-8"}}, "br"},
      {"LC_ALL before LANG", {{"LC_ALL", "pl_PL.UTF-8"}, {"LANG", "fr_FR.UTF-8"}}, "pol"},
      {"unsupported language", {{"LANG", "nl_NL.UTF-8"}}, "en"},
      {"Portugal", {{"LC_MESSAGES", "pt_PT"}}, "po"},
  };
  for (const Case& c : cases) {
    // Clearing all four variables for each case keeps a variable set by an earlier case from
    // deciding a later one.
    for (const char* v : kVars) ::unsetenv(v);
    for (const auto& [k, v] : c.env) ::setenv(k.c_str(), v.c_str(), 1);
    EXPECT_EQ(DetectLanguage(), c.want) << c.name;
  }
}

}  // namespace
}  // namespace tarvolin::i18n
