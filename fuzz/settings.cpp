// Reading of the console's "settings.json" (app::LoadSettings) from a file
// holding the fuzz input. The settings read are always valid, agree with a
// plain reading of the same JSON (a field of the wrong type discards the
// file, an invalid value falls back to its default), and survive a save and
// a load unchanged.
#include <nlohmann/json.hpp>
#include <limits>
#include <set>
#include <tuple>

#include "app/settings.h"
#include "i18n/translator.h"
#include "logs/logger.h"
#include "support.h"

using namespace tarvolin;
using nlohmann::json;

namespace {

app::Settings Expected(std::string_view text) {
  const app::Settings defaults = app::DefaultSettings();
  const json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded() || !(doc.is_object() || doc.is_null())) return defaults;
  app::Settings want = defaults;
  if (doc.is_null()) return want;
  for (const auto& item : doc.items()) {
    const json& v = item.value();
    if (v.is_null()) continue;
    if (item.key() == "refresh_seconds") {
      if (v.is_number_unsigned()) {
        if (v.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return defaults;
        want.RefreshSeconds = v.get<uint64_t>() <= 60 ? static_cast<int>(v.get<uint64_t>()) : 0;
      } else if (v.is_number_integer()) {
        want.RefreshSeconds = v.get<int64_t>() >= 0 ? static_cast<int>(std::min<int64_t>(v.get<int64_t>(), 61)) : 0;
      } else {
        return defaults;
      }
    } else if (item.key() == "history_range" || item.key() == "language") {
      if (!v.is_string()) return defaults;
      (item.key() == "language" ? want.Language : want.HistoryRange) = v.get<std::string>();
    }
  }
  if (!app::IsValidRefresh(want.RefreshSeconds)) want.RefreshSeconds = defaults.RefreshSeconds;
  if (!app::IsValidHistoryRange(want.HistoryRange)) want.HistoryRange = defaults.HistoryRange;
  if (!i18n::IsSupported(want.Language)) want.Language = defaults.Language;
  return want;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path dir = fuzz::ScratchDir() / "config";
  static const std::shared_ptr<logs::Logger> log = logs::Logger::Discard();
  std::filesystem::create_directories(dir);
  fuzz::WriteWhole(dir / app::kSettingsFileName, text);

  app::Settings got = app::LoadSettings(dir, *log);
  const app::Settings want = Expected(text);
  FUZZ_CHECK(got == want, "settings read differ from a plain reading");
  app::Settings again = got;
  FUZZ_CHECK(again.Sanitize().empty(), "read settings needed repair");

  // A save flushes to the disk, so each outcome is saved and read back once.
  static std::set<std::tuple<int, std::string, std::string>> checked;
  if (!checked.emplace(got.RefreshSeconds, got.HistoryRange, got.Language).second) return 0;
  const std::filesystem::path saved = fuzz::ScratchDir() / "saved";
  Result<void> ok = app::SaveSettings(saved, got);
  FUZZ_CHECK(ok.has_value(), ok ? "" : ok.error().message());
  FUZZ_CHECK(app::LoadSettings(saved, *log) == got, "settings changed through a save and a load");
  return 0;
}
