/*
 * Reads the connection data that an access certificate carries as JSON in one extension.
 * ParseMetadata parses the certificate's DER, finds the first extension with kMetadataOID and
 * passes its raw octets to ParseMetadataValue. ParseMetadataValue bounds the size, checks the
 * UTF-8, parses the JSON without exceptions and fills a Metadata from the four known keys through
 * the Read helpers. It then requires an address, a username and a port from 1 to 65535. Every
 * failure carries ErrNoMetadata.
 */
#include "certificates/metadata.h"

#include <openssl/objects.h>
#include <openssl/x509.h>

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/direction.h"
#include "certificates/openssl_objects.h"

namespace tarvolin::certificates {

const ErrorId ErrNoMetadata{"no metadata"};
const ErrorId ErrWrongConsole{"wrong console"};

namespace {

using ossl::ObjPtr;

// Missing extensions, oversized or non-UTF-8 values, bad JSON and wrongly typed fields all get
// this same message.
Error NoMetadata() { return Error(ErrNoMetadata, std::string(kNoMetadataText)); }

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool ValidUTF8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    std::uint32_t min = 0;
    // The lead byte gives the sequence length and its payload bits. min is the smallest code point
    // that needs that length, so C0 80 decodes to 0, which is below 0x80, and is refused as
    // overlong.
    if ((c & 0xe0) == 0xc0) {
      len = 2, cp = c & 0x1f, min = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
      len = 3, cp = c & 0x0f, min = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      // A continuation byte (10xxxxxx) or a byte of 0xF8 or above cannot start a sequence.
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3f);
    }
    // ED A0 80 decodes to 0xD800 and fails as a surrogate. F4 90 80 80 decodes to 0x110000 and
    // fails as too large.
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
    i += len;
  }
  return true;
}

// A text field: absent or null leaves it empty; another JSON type is an error.
bool ReadText(const nlohmann::json& v, std::string& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

// An integer that fits 64 bits; fractions, strings and larger numbers fail.
bool ReadInteger(const nlohmann::json& v, std::int64_t& out) {
  if (v.is_null()) return true;
  // Non-negative JSON integers come out of nlohmann as unsigned, so they are tested first. 2^63 is
  // refused here rather than wrapped to a negative value.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  // Floats fail here even when whole, such as 443.0.
  if (!v.is_number_integer()) return false;
  out = v.get<std::int64_t>();
  return true;
}

// A null element becomes an empty right. Any other non-string element fails the whole list.
bool ReadRights(const nlohmann::json& v, std::vector<std::string>& out) {
  if (v.is_null()) return true;
  if (!v.is_array()) return false;
  for (const nlohmann::json& item : v) {
    std::string right;
    if (!ReadText(item, right)) return false;
    out.push_back(std::move(right));
  }
  return true;
}

}  // namespace

std::string Metadata::Display() const {
  // A user name with direction controls must not turn the address around.
  return IsolateDirection(Username) + "@" + ServerAddress + ":" + std::to_string(ServerPort);
}

bool Metadata::IsHAConsole() const { return Rights.size() == 1 && Rights[0] == "HA"; }

Result<Metadata> ParseMetadataValue(std::string_view value) {
  if (value.size() > kMaxMetadataBytes || !ValidUTF8(value)) return Fail(NoMetadata());
  // With false as the third argument, bad JSON yields a discarded value instead of throwing.
  nlohmann::json j = nlohmann::json::parse(value, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return Fail(NoMetadata());
  Metadata meta;
  // The port is held in 64 bits so that out-of-range values can be refused before it is narrowed
  // to int.
  std::int64_t port = 0;
  bool ok = true;
  // Unknown keys are ignored.
  for (const auto& [key, v] : j.items()) {
    if (key == "server_address") {
      ok = ReadText(v, meta.ServerAddress);
    } else if (key == "server_port") {
      ok = ReadInteger(v, port);
    } else if (key == "username") {
      ok = ReadText(v, meta.Username);
    } else if (key == "rights") {
      // Rights is emptied first, so it holds only the entries read from this key.
      meta.Rights.clear();
      ok = ReadRights(v, meta.Rights);
    }
    // A field with the wrong type rejects the whole object; no partial Metadata is returned.
    if (!ok) return Fail(NoMetadata());
  }
  // Null fields count as absent. {"server_address":"h","username":"u"} leaves port 0 and fails
  // here, and so does a port of 70000.
  if (meta.ServerAddress.empty() || meta.Username.empty() || port < 1 || port > 65535) {
    return Fail(Error(ErrNoMetadata,
                      std::string(kNoMetadataText) + " (incomplete address, port or username)"));
  }
  meta.ServerPort = static_cast<int>(port);
  return meta;
}

Result<Metadata> ParseMetadata(const Certificate& cert) {
  X509Ptr x509 = ToX509(cert);
  // The 1 accepts only the dotted numeric form, not a short or long name.
  ObjPtr oid(OBJ_txt2obj(std::string(kMetadataOID).c_str(), 1));
  if (!x509 || !oid) return Fail(NoMetadata());
  // The first extension with the identifier counts; criticality is not examined.
  int index = X509_get_ext_by_OBJ(x509.get(), oid.get(), -1);
  if (index < 0) return Fail(NoMetadata());
  ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(X509_get_ext(x509.get(), index));
  if (data == nullptr) return Fail(NoMetadata());
  // The octets are handed over as they stand, with no ASN.1 unwrapping, and the length is taken
  // from the string.
  return ParseMetadataValue(std::string_view(reinterpret_cast<const char*>(data->data),
                                             static_cast<std::size_t>(data->length)));
}

}  // namespace tarvolin::certificates
