// The two JSON texts of the certificates module that come from outside: the
// metadata extension value inside an imported certificate
// (ParseMetadataValue) and a stored Source as the vault holds it
// (Source::FromJSON). The first byte picks which. Accepted metadata is
// complete; a Source that reads writes back to the same JSON.
#include <nlohmann/json.hpp>
#include <string>

#include "certificates/metadata.h"
#include "certificates/source.h"
#include "support.h"

using namespace tarvolin;

namespace {

void Metadata(std::string_view value) {
  Result<certificates::Metadata> meta = certificates::ParseMetadataValue(value);
  if (!meta) {
    FUZZ_CHECK(meta.error().Is(certificates::ErrNoMetadata), meta.error().message());
    return;
  }
  FUZZ_CHECK(value.size() <= certificates::kMaxMetadataBytes, "oversized metadata accepted");
  FUZZ_CHECK(!meta->ServerAddress.empty() && !meta->Username.empty(), "empty address or user");
  FUZZ_CHECK(meta->ServerPort >= 1 && meta->ServerPort <= 65535, "port out of range");
  FUZZ_CHECK(meta->Display() ==
                 meta->Username + "@" + meta->ServerAddress + ":" + std::to_string(meta->ServerPort),
             "display form");
  // Metadata is UTF-8 JSON: whatever was accepted must also parse strictly.
  FUZZ_CHECK(nlohmann::json::accept(value), "accepted text that is not JSON");
}

void StoredSource(std::string_view text) {
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) return;
  Result<certificates::Source> source = certificates::Source::FromJSON(j);
  if (!source) return;
  const nlohmann::json written = source->ToJSON();
  Result<certificates::Source> again = certificates::Source::FromJSON(written);
  FUZZ_CHECK(again.has_value(), "a written source does not read back: " + written.dump());
  FUZZ_CHECK(again->FileName == source->FileName && again->Format == source->Format &&
                 again->Data == source->Data && again->KeyPEM == source->KeyPEM &&
                 again->CAPEM == source->CAPEM && again->Password == source->Password,
             "a source changed on its way through JSON");
  FUZZ_CHECK(again->ToJSON() == written, "writing is not stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  if (in.Byte() % 2 == 0) {
    Metadata(in.rest());
  } else {
    StoredSource(in.rest());
  }
  return 0;
}
