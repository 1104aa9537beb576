#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/error.h"
#include "i18n/translator.h"
#include "pages/ctx.h"
#include "pages/formatter.h"
#include "support/file_access.h"

namespace tarvolin::pages {
namespace {

using namespace std::chrono_literals;

// Clocks and dates print local time. The whole program runs in Central
// European time (a POSIX rule, so no zone files are needed): UTC+1 in
// winter, UTC+2 from the last Sunday of March to the last Sunday of October.
class CentralEuropeanTime : public ::testing::Environment {
 public:
  void SetUp() override {
    testing::SetEnv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    testing::ReloadTimeZone();
  }
};
const auto* const kZone = ::testing::AddGlobalTestEnvironment(new CentralEuropeanTime);

constexpr std::string_view kLangs[] = {"en", "fr", "de", "es", "it", "po", "br", "pol"};

TimePoint FromMs(int64_t ms) {
  return TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::milliseconds(ms)));
}

// 2024-03-07T13:03:09.123Z, 14:03:09 in Paris.
constexpr int64_t kMarchMs = 1709816589123;

// One expected text per language, in the order of kLangs.
struct PerLanguage {
  std::string_view what;
  std::string (*format)(const Formatter&);
  std::string_view want[8];
};

void CheckPerLanguage(const PerLanguage& c) {
  for (size_t i = 0; i < std::size(kLangs); ++i) {
    const Formatter f{std::string(kLangs[i])};
    EXPECT_EQ(c.format(f), c.want[i]) << c.what << " in " << kLangs[i];
  }
}

// Language-independent boundary cases, checked in English.
struct Case {
  std::string_view what;
  std::string got;
  std::string_view want;
};

void CheckCases(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

const Formatter kEn{"en"};

TEST(FormatterTest, EachLanguageWritesItsSeparatorsDayLetterAndDateLayout) {
  const PerLanguage cases[] = {
      {"Int(1234567)", [](const Formatter& f) { return f.Int(1234567); },
       {"1,234,567", "1\u202F234\u202F567", "1.234.567", "1.234.567", "1.234.567",
        "1\u202F234\u202F567", "1.234.567", "1\u202F234\u202F567"}},
      {"Int(-1000)", [](const Formatter& f) { return f.Int(-1000); },
       {"-1,000", "-1\u202F000", "-1.000", "-1.000", "-1.000", "-1\u202F000", "-1.000",
        "-1\u202F000"}},
      {"Float(3.14159)", [](const Formatter& f) { return f.Float(3.14159); },
       {"3.1", "3,1", "3,1", "3,1", "3,1", "3,1", "3,1", "3,1"}},
      {"Float(1234.5)", [](const Formatter& f) { return f.Float(1234.5); },
       {"1,235", "1\u202F235", "1.235", "1.235", "1.235", "1\u202F235", "1.235", "1\u202F235"}},
      {"Bytes(1536)", [](const Formatter& f) { return f.Bytes(1536); },
       {"1.5 KB", "1,5 KB", "1,5 KB", "1,5 KB", "1,5 KB", "1,5 KB", "1,5 KB", "1,5 KB"}},
      {"Rate(1e21)", [](const Formatter& f) { return f.Rate(1e21); },
       {"1000000.0 PB/s", "1000000,0 PB/s", "1000000,0 PB/s", "1000000,0 PB/s", "1000000,0 PB/s",
        "1000000,0 PB/s", "1000000,0 PB/s", "1000000,0 PB/s"}},
      {"Pct(4.25)", [](const Formatter& f) { return f.Pct(4.25); },
       {"4.2%", "4,2\u202F%", "4,2\u202F%", "4,2\u202F%", "4,2%", "4,2%", "4,2%", "4,2\u202F%"}},
      {"Pct(42)", [](const Formatter& f) { return f.Pct(42); },
       {"42%", "42\u202F%", "42\u202F%", "42\u202F%", "42%", "42%", "42%", "42\u202F%"}},
      {"Ms(3.456)", [](const Formatter& f) { return f.Ms(3.456); },
       {"3.46 ms", "3,46 ms", "3,46 ms", "3,46 ms", "3,46 ms", "3,46 ms", "3,46 ms", "3,46 ms"}},
      {"Ms(1234.4)", [](const Formatter& f) { return f.Ms(1234.4); },
       {"1,234 ms", "1\u202F234 ms", "1.234 ms", "1.234 ms", "1.234 ms", "1\u202F234 ms",
        "1.234 ms", "1\u202F234 ms"}},
      {"Uptime(1d 2h 3m 4s)", [](const Formatter& f) { return f.Uptime(93784); },
       {"1d 02h 03m", "1j 02h 03m", "1T 02h 03m", "1d 02h 03m", "1g 02h 03m", "1d 02h 03m",
        "1d 02h 03m", "1d 02h 03m"}},
      {"Date(March)", [](const Formatter& f) { return f.Date(FromMs(kMarchMs)); },
       {"2024-03-07", "07/03/2024", "07.03.2024", "07/03/2024", "07/03/2024", "07/03/2024",
        "07/03/2024", "07.03.2024"}},
      {"DateTime(March)", [](const Formatter& f) { return f.DateTime(FromMs(kMarchMs)); },
       {"2024-03-07 14:03:09", "07/03/2024 14:03:09", "07.03.2024 14:03:09",
        "07/03/2024 14:03:09", "07/03/2024 14:03:09", "07/03/2024 14:03:09",
        "07/03/2024 14:03:09", "07.03.2024 14:03:09"}},
      // Times of day and units are the same everywhere.
      {"ClockMs(March)", [](const Formatter& f) { return f.ClockMs(kMarchMs); },
       {"14:03:09.123", "14:03:09.123", "14:03:09.123", "14:03:09.123", "14:03:09.123",
        "14:03:09.123", "14:03:09.123", "14:03:09.123"}},
      {"Age(90 s)", [](const Formatter& f) { return f.Age(90s); },
       {"1 min", "1 min", "1 min", "1 min", "1 min", "1 min", "1 min", "1 min"}},
  };
  for (const PerLanguage& c : cases) CheckPerLanguage(c);
}

TEST(FormatterTest, UnknownLanguageCodesFormatLikeEnglish) {
  for (const std::string_view lang : {"xx", "", "EN", "fr-FR"}) {
    const Formatter f{std::string(lang)};
    const TimePoint t = FromMs(kMarchMs);
    EXPECT_EQ(f.Int(1234567), "1,234,567") << lang;
    EXPECT_EQ(f.Float(3.14159), "3.1") << lang;
    EXPECT_EQ(f.Pct(4.25), "4.2%") << lang;
    EXPECT_EQ(f.Uptime(93784), "1d 02h 03m") << lang;
    EXPECT_EQ(f.DateTime(t), "2024-03-07 14:03:09") << lang;
  }
}

TEST(FormatterTest, IntGroupsByThreeAcrossTheWholeRange) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  CheckCases({
      {"0", kEn.Int(0), "0"},
      {"100", kEn.Int(100), "100"},
      {"999", kEn.Int(999), "999"},
      {"1000", kEn.Int(1000), "1,000"},
      {"1000 pol", Formatter{"pol"}.Int(1000), "1\u202F000"},
      {"-1234", kEn.Int(-1234), "-1,234"},
      {"-999", kEn.Int(-999), "-999"},
      {"100000", kEn.Int(100000), "100,000"},
      {"max", kEn.Int(kMax), "9,223,372,036,854,775,807"},
      {"min", kEn.Int(kMin), "-9,223,372,036,854,775,808"},
  });
}

TEST(FormatterTest, FloatSwitchesFromOneDecimalToRoundedIntegerAtOneHundred) {
  CheckCases({
      {"99.94", kEn.Float(99.94), "99.9"},
      {"99.96 rounds up but keeps its decimal", kEn.Float(99.96), "100.0"},
      {"100", kEn.Float(100), "100"},
      {"-150.5 half away from zero", kEn.Float(-150.5), "-151"},
      {"150.5 half away from zero", kEn.Float(150.5), "151"},
      {"-99.96", kEn.Float(-99.96), "-100.0"},
      {"0.25 exact tie to even", kEn.Float(0.25), "0.2"},
      {"0.75 exact tie to even", kEn.Float(0.75), "0.8"},
      {"0", kEn.Float(0), "0.0"},
      {"1e20 beyond 64-bit integers", kEn.Float(1e20), "100,000,000,000,000,000,000"},
      {"NaN", kEn.Float(std::nan("")), "\u2014"},
      {"infinity", kEn.Float(INFINITY), "\u2014"},
  });
}

TEST(FormatterTest, SizesClimbTheLadderInStepsOfOneThousand) {
  const auto si = [](double x) {
    auto [number, unit] = kEn.si(x);
    return number + "|" + std::string(unit);
  };
  CheckCases({
      {"si 950", si(950), "950.0|B"},
      {"si 1536", si(1536), "1.5|KB"},
      {"si 12345678", si(12345678), "12.3|MB"},
      {"si 999.96 stays in B", si(999.96), "1000.0|B"},
      {"si 2.5e18 stops at PB", si(2.5e18), "2500.0|PB"},
      {"si -1536 keeps its sign", si(-1536), "-1.5|KB"},
      {"si 1e9", si(1e9), "1.0|GB"},
      {"si 1e12", si(1e12), "1.0|TB"},
      {"Bytes 0", kEn.Bytes(0), "0.0 B"},
      {"Bytes 1000", kEn.Bytes(1000), "1.0 KB"},
      {"Bytes 999", kEn.Bytes(999), "999.0 B"},
      {"Rate 0", kEn.Rate(0), "0.0 B/s"},
      {"Rate 12.3e6", kEn.Rate(12.3e6), "12.3 MB/s"},
      {"Rate 1e21 is not grouped", kEn.Rate(1e21), "1000000.0 PB/s"},
      {"Rate NaN", kEn.Rate(std::nan("")), "\u2014"},
      {"Bytes -infinity", kEn.Bytes(-INFINITY), "\u2014"},
  });
}

TEST(FormatterTest, PctKeepsOneDecimalOnlyBelowTenWithAFraction) {
  CheckCases({
      {"9.5", kEn.Pct(9.5), "9.5%"},
      {"10.5 ties to even", kEn.Pct(10.5), "10%"},
      {"12.5 ties to even", kEn.Pct(12.5), "12%"},
      {"10.6", kEn.Pct(10.6), "11%"},
      {"9.99", kEn.Pct(9.99), "10.0%"},
      {"4 has no fraction", kEn.Pct(4), "4%"},
      {"100", kEn.Pct(100), "100%"},
      {"0", kEn.Pct(0), "0%"},
      {"-2.5", kEn.Pct(-2.5), "-2.5%"},
      {"NaN", kEn.Pct(std::nan("")), "\u2014"},
  });
}

TEST(FormatterTest, MsKeepsTwoDecimalsBelowTenThenRoundsHalfAwayFromZero) {
  CheckCases({
      {"3.46", kEn.Ms(3.46), "3.46 ms"},
      {"0", kEn.Ms(0), "0.00 ms"},
      {"9.999", kEn.Ms(9.999), "10.00 ms"},
      {"10", kEn.Ms(10), "10 ms"},
      {"12.5", kEn.Ms(12.5), "13 ms"},
      {"1234", kEn.Ms(1234), "1,234 ms"},
      {"infinity", kEn.Ms(INFINITY), "\u2014"},
  });
}

TEST(FormatterTest, UptimeTruncatesToMinutesAndNeverGroupsDays) {
  CheckCases({
      {"0 s", kEn.Uptime(0), "0d 00h 00m"},
      {"59 s", kEn.Uptime(59), "0d 00h 00m"},
      {"60 s", kEn.Uptime(60), "0d 00h 01m"},
      {"3600 s", kEn.Uptime(3600), "0d 01h 00m"},
      {"86399 s", kEn.Uptime(86399), "0d 23h 59m"},
      {"86400 s", kEn.Uptime(86400), "1d 00h 00m"},
      {"1000 days", kEn.Uptime(1000 * 86400), "1000d 00h 00m"},
      {"negative reads as none", kEn.Uptime(-5), "0d 00h 00m"},
  });
}

TEST(FormatterTest, AgeTruncatesToWholeSecondsMinutesOrHours) {
  CheckCases({
      {"0", kEn.Age(0s), "0 s"},
      {"59.9 s", kEn.Age(59900ms), "59 s"},
      {"60 s", kEn.Age(60s), "1 min"},
      {"3599.9 s", kEn.Age(3599900ms), "59 min"},
      {"1 h", kEn.Age(1h), "1 h"},
      {"50 h", kEn.Age(50h + 59min), "50 h"},
      {"-3.5 s toward zero", kEn.Age(-3500ms), "-3 s"},
      {"-2 h is below a minute", kEn.Age(-2h), "-7200 s"},
  });
}

TEST(FormatterTest, ClocksAndDatesReadTheLocalZoneAtEachInstant) {
  const TimePoint march = FromMs(kMarchMs);
  CheckCases({
      {"Clock zero time", kEn.Clock(TimePoint{}), "\u2014"},
      {"Date zero time", kEn.Date(TimePoint{}), "\u2014"},
      {"DateTime zero time", Formatter{"fr"}.DateTime(TimePoint{}), "\u2014"},
      {"Clock drops the fraction", kEn.Clock(march), "14:03:09"},
      {"Clock in summer time", kEn.Clock(FromMs(1719835200000)), "14:00:00"},
      {"Clock before the autumn change", kEn.Clock(FromMs(1729990799000)), "02:59:59"},
      {"Clock after the autumn change", kEn.Clock(FromMs(1729990800000)), "02:00:00"},
      {"Date past local midnight", kEn.Date(FromMs(1709854200000)), "2024-03-08"},
      {"DateTime past local midnight", Formatter{"de"}.DateTime(FromMs(1709854200000)),
       "08.03.2024 00:30:00"},
      {"ClockMs of 0 is the epoch in local time", kEn.ClockMs(0), "01:00:00.000"},
      {"ClockMs before the epoch", kEn.ClockMs(-1), "00:59:59.999"},
      {"ClockMs in summer time", kEn.ClockMs(1719835200007), "14:00:00.007"},
  });
}

TEST(FormatterTest, ClockMsOfExtremeCountsStillPrintsATimeOfDay) {
  for (const int64_t ms : {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min()}) {
    const std::string text = kEn.ClockMs(ms);
    ASSERT_EQ(text.size(), 12u) << ms << ": " << text;
    EXPECT_TRUE(text[2] == ':' && text[5] == ':' && text[8] == '.') << ms << ": " << text;
    EXPECT_LT(std::stoi(text.substr(0, 2)), 24) << ms << ": " << text;
  }
}

Ctx MakeCtx(std::string_view lang) {
  return Ctx{nullptr, i18n::New(lang), Formatter{std::string(lang)}, TimePoint{}};
}

TEST(CtxTest, ValueOperationsFormatPresentValuesAndMarkAbsentOnesNotAvailable) {
  ASSERT_TRUE(i18n::Load().has_value());
  const Ctx en = MakeCtx("en");
  struct ValCase {
    std::string_view what;
    Val got;
    Val want;
  };
  const Val na{"not available", true};
  const ValCase cases[] = {
      {"rate", en.rate(1536.0), {"1.5 KB/s", false}},
      {"rate absent", en.rate(std::nullopt), na},
      {"bytes", en.bytes(int64_t{12345678}), {"12.3 MB", false}},
      {"bytes absent", en.bytes(std::nullopt), na},
      {"int64v", en.int64v(int64_t{1234}), {"1,234", false}},
      {"int64v zero is a value", en.int64v(int64_t{0}), {"0", false}},
      {"int64v absent", en.int64v(std::nullopt), na},
      {"floatInt 2.5", en.floatInt(2.5), {"3", false}},
      {"floatInt 2.49", en.floatInt(2.49), {"2", false}},
      {"floatInt 1234.5", en.floatInt(1234.5), {"1,235", false}},
      {"floatInt NaN", en.floatInt(std::nan("")), {"\u2014", false}},
      {"floatInt 1e300", en.floatInt(1e300), {"\u2014", false}},
      {"floatInt absent", en.floatInt(std::nullopt), na},
      {"pct", en.pct(4.25), {"4.2%", false}},
      {"pct absent", en.pct(std::nullopt), na},
      {"ms", en.ms(12.5), {"13 ms", false}},
      {"ms absent", en.ms(std::nullopt), na},
      {"na", en.na(), na},
      {"fr absent", MakeCtx("fr").pct(std::nullopt), {"non disponible", true}},
      {"fr present", MakeCtx("fr").pct(4.25), {"4,2\u202F%", false}},
  };
  for (const ValCase& c : cases) {
    EXPECT_EQ(c.got.Text, c.want.Text) << c.what;
    EXPECT_EQ(c.got.NA, c.want.NA) << c.what;
  }
}

TEST(CtxTest, ErrTextFillsTheTranslatedTemplateForClassifiedErrorsOnly) {
  ASSERT_TRUE(i18n::Load().has_value());
  const ClassifiedError refused{"unreachable", "", "10.0.0.5:8443", "E_CONN", "connection refused",
                                503};
  const ClassifiedError named{"server_error", "refresh of the cluster state", "lb:8443", "", "boom",
                              500};
  const struct {
    std::string_view what;
    std::string got;
    std::string_view want;
  } cases[] = {
      {"no error", MakeCtx("en").ErrText(std::optional<Error>()), ""},
      {"empty What reads request", MakeCtx("en").ErrText(Error(refused)),
       "request failed on 10.0.0.5:8443: connection refused"},
      {"named", MakeCtx("en").ErrText(Error(named)),
       "refresh of the cluster state failed on lb:8443: boom"},
      {"wrapped", MakeCtx("en").ErrText(std::optional<Error>(Error(named).Wrap("poll"))),
       "refresh of the cluster state failed on lb:8443: boom"},
      {"french", MakeCtx("fr").ErrText(Error(named)),
       "Échec de « refresh of the cluster state » sur lb:8443 : boom"},
      {"plain error keeps its message", MakeCtx("fr").ErrText(Error("no active cluster")),
       "no active cluster"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

}  // namespace
}  // namespace tarvolin::pages
