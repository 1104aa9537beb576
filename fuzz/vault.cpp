// The profile vault: its JSON document (vault::DecodeData) and the sealed
// file as the Store opens it, sealed with kVaultTestKey (inputs.h). The first
// byte picks:
//   even: the input is the document; one that reads writes back to a text
//         that reads to the same profiles and writes to the same text;
//   odd:  the input is the sealed file; it must not open unless it has the
//         sealed form (header, nonce, tag), and the Store must read it as an
//         empty vault. Then the input is sealed as a document and loaded
//         through the Store, which must give what DecodeData gives (or an
//         empty vault), and a sealed form with one byte altered must not open.
#include <cstdlib>
#include <string>

#include "inputs.h"
#include "platform/protector.h"
#include "support.h"
#include "vault/data.h"
#include "vault/store.h"

using namespace tarvolin;

namespace {

std::shared_ptr<const platform::Protector> FixedProtector() {
  static const std::shared_ptr<const platform::Protector> protector =
      fuzz::TestProtector(fuzz::ScratchDir() / "keys");
  return protector;
}

void CheckSame(const vault::Data& a, const vault::Data& b, const char* what) {
  FUZZ_CHECK(a.LastProfileID == b.LastProfileID && a.Profiles.size() == b.Profiles.size(), what);
  for (size_t i = 0; i < a.Profiles.size(); ++i) {
    const vault::Entry& x = a.Profiles[i];
    const vault::Entry& y = b.Profiles[i];
    FUZZ_CHECK(x.ID == y.ID && x.LastUsed == y.LastUsed && x.RejectedByCluster == y.RejectedByCluster, what);
    FUZZ_CHECK(x.Source.FileName == y.Source.FileName && x.Source.Format == y.Source.Format &&
                   x.Source.Data == y.Source.Data && x.Source.KeyPEM == y.Source.KeyPEM &&
                   x.Source.CAPEM == y.Source.CAPEM && x.Source.Password == y.Source.Password,
               what);
  }
}

void Document(std::string_view text) {
  Result<vault::Data> data = vault::DecodeData(text);
  if (!data) return;
  Result<std::string> written = vault::EncodeData(*data);
  FUZZ_CHECK(written.has_value(), "a decoded vault does not encode");
  Result<vault::Data> again = vault::DecodeData(*written);
  FUZZ_CHECK(again.has_value(), "an encoded vault does not decode: " + *written);
  CheckSame(*data, *again, "profiles changed through encoding");
  Result<std::string> rewritten = vault::EncodeData(*again);
  FUZZ_CHECK(rewritten && *rewritten == *written, "encoding is not stable");
}

void Sealed(std::string_view bytes) {
  const auto protector = FixedProtector();
  static const std::shared_ptr<logs::Logger> log = logs::Logger::Discard();
  const std::filesystem::path config = fuzz::ScratchDir() / "config";
  static const bool made = std::filesystem::create_directories(config);
  (void)made;
  vault::Store store(config, protector, log);

  // 4 bytes magic, 1 version, 12 nonce, 16 tag.
  Result<std::string> opened = protector->Open(bytes);
  if (opened) FUZZ_CHECK(bytes.size() >= 33 && bytes.starts_with("TCVK\x01"), "a foreign file opened");
  fuzz::WriteWhole(store.Path(), bytes);
  const vault::Data fromFile = store.Load();
  if (!opened) FUZZ_CHECK(fromFile.Profiles.empty() && fromFile.LastProfileID.empty(), "a foreign vault read");

  Result<std::string> sealed = protector->Seal(bytes);
  FUZZ_CHECK(sealed.has_value(), "sealing failed");
  Result<std::string> plain = protector->Open(*sealed);
  FUZZ_CHECK(plain && *plain == bytes, "a sealed document does not open to itself");
  fuzz::WriteWhole(store.Path(), *sealed);
  const Result<vault::Data> want = vault::DecodeData(bytes);
  CheckSame(store.Load(), want ? *want : vault::Data{}, "the store read differs from the document");

  std::string altered = *sealed;
  const size_t at = bytes.empty() ? 0 : static_cast<unsigned char>(bytes[0]) * 131 % altered.size();
  altered[at] = static_cast<char>(altered[at] ^ 0x20);
  FUZZ_CHECK(!protector->Open(altered), "an altered vault opened");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A zone east of UTC by a part of an hour, so local times carry an offset.
  setenv("TZ", "<+0545>-05:45", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  if (in.Byte() % 2 == 0) {
    Document(in.rest());
  } else {
    Sealed(in.rest());
  }
  return 0;
}
