/*
 * Turns an import candidate on disk into a Source, and moves a Source to and from its vault JSON
 * form. ReadSource picks the format from the lower-cased extension and reads the file. For PEM it
 * also reads the required key beside it and an optional authority file, each capped at
 * kMaxFileBytes. ToJSON writes byte fields as Base64; FromJSON reads them back through a table of
 * fields and stops at the first bad one. Load passes the stored bytes to the PEM or PKCS#12
 * loader.
 */
#include "certificates/source.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "certificates/loaders.h"
#include "certificates/pem_blocks.h"
#include "platform/files.h"

namespace tarvolin::certificates {

namespace {

// Both separators count, so that a path written on either system splits the same.
std::size_t LastSeparator(std::string_view path) { return path.find_last_of("/\\"); }

std::string BaseName(std::string_view path) {
  // With no separator the whole path is the name; a path ending in a separator gives an empty
  // name.
  std::size_t sep = LastSeparator(path);
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

// From the last "." to the end, unless a separator follows that dot.
std::string_view Extension(std::string_view path) {
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return {};
  std::size_t sep = LastSeparator(path);
  // A dot before the last separator belongs to a folder: for "d.v2/cert" the dot is at 1 and the
  // separator at 4, so there is no extension.
  if (sep != std::string_view::npos && sep > dot) return {};
  return path.substr(dot);
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char, so bytes above 0x7F never reach tolower as negative values;
  // the result is stored back through the cast.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The authority file beside a PEM certificate: <stem>.ca.crt, then ca.crt in
// the same folder; a candidate that is the certificate itself is skipped.
std::string FindAuthority(const std::filesystem::path& certPath, const std::string& stem) {
  // stem is the whole path without its extension, so the first candidate sits in the certificate's
  // folder: "/c/a.crt" gives "/c/a.ca.crt".
  std::filesystem::path candidates[] = {std::filesystem::path(stem + ".ca.crt"),
                                        certPath.parent_path() / "ca.crt"};
  std::filesystem::path self = certPath.lexically_normal();
  for (const std::filesystem::path& candidate : candidates) {
    // Both sides are normalized, so a certificate itself named ca.crt is not taken as its own
    // authority, even when written as "dir/./ca.crt".
    if (candidate.lexically_normal() == self) continue;
    // A candidate that cannot be read is passed over; the first one that reads wins.
    if (Result<std::string> data = platform::ReadFile(candidate, kMaxFileBytes)) {
      return std::move(*data);
    }
  }
  // Finding no authority is not an error: CAPEM stays empty, and ToJSON then leaves "ca_pem" out.
  return {};
}

Result<std::string> ReadText(const nlohmann::json& j, const char* key, bool required) {
  auto it = j.find(key);
  if (it == j.end()) {
    if (required) return Fail(std::string("source: missing \"") + key + "\"");
    // An absent optional key reads as empty text, which matches ToJSON leaving empty fields out.
    return std::string();
  }
  if (!it->is_string()) return Fail(std::string("source: \"") + key + "\" is not text");
  return it->get<std::string>();
}

Result<std::string> ReadBytes(const nlohmann::json& j, const char* key, bool required) {
  Result<std::string> text = ReadText(j, key, required);
  if (!text) return text;
  std::optional<std::string> bytes = DecodeBase64(*text);
  if (!bytes) return Fail(std::string("source: \"") + key + "\" is not Base64");
  return std::move(*bytes);
}

}  // namespace

Bundle Source::Load(TimePoint now) const {
  // Any Format other than exactly "pem", including an unknown one, goes to the PKCS#12 loader.
  if (Format == "pem") return LoadPEM(Data, KeyPEM, CAPEM, now);
  return LoadPKCS12(Data, Password, now);
}

nlohmann::json Source::ToJSON() const {
  nlohmann::json j = nlohmann::json::object();
  j["file_name"] = FileName;
  j["format"] = Format;
  j["data"] = EncodeBase64(Data);
  if (!KeyPEM.empty()) j["key_pem"] = EncodeBase64(KeyPEM);
  if (!CAPEM.empty()) j["ca_pem"] = EncodeBase64(CAPEM);
  // The password is written as plain text, not Base64, and FromJSON reads it back the same way.
  if (!Password.empty()) j["password"] = Password;
  return j;
}

Result<Source> Source::FromJSON(const nlohmann::json& j) {
  if (!j.is_object()) return Fail("source: not a JSON object");
  Source source;
  struct Field {
    const char* key;
    std::string* out;
    bool bytes;
    bool required;
  };
  // The table order is the order of the checks, so the first failing field names the error; fields
  // already read are dropped with `source`.
  const Field fields[] = {
      {"file_name", &source.FileName, false, true}, {"format", &source.Format, false, true},
      {"data", &source.Data, true, true},           {"key_pem", &source.KeyPEM, true, false},
      {"ca_pem", &source.CAPEM, true, false},       {"password", &source.Password, false, false},
  };
  for (const Field& field : fields) {
    Result<std::string> value = field.bytes ? ReadBytes(j, field.key, field.required)
                                            : ReadText(j, field.key, field.required);
    if (!value) return Fail(value.error());
    *field.out = std::move(*value);
  }
  return source;
}

Result<Source> ReadSource(const std::filesystem::path& path, std::string_view password) {
  Result<std::string> data = platform::ReadFile(path, kMaxFileBytes);
  // The read error's own text is replaced by the fixed kCannotReadFile.
  if (!data) return Fail(std::string(kCannotReadFile));
  std::string text = path.string();
  std::string_view ext = Extension(text);
  std::string lowerExt = Lower(ext);

  if (lowerExt == ".p12" || lowerExt == ".pfx") {
    return Source{.FileName = BaseName(text),
                  .Format = "pkcs12",
                  .Data = std::move(*data),
                  .KeyPEM = {},
                  .CAPEM = {},
                  .Password = std::string(password)};
  }
  if (lowerExt == ".pem" || lowerExt == ".cer" || lowerExt == ".crt") {
    // The extension's original case is kept in the stem: "/c/A.CRT" gives "/c/A", so the key is
    // looked for at "/c/A.key".
    std::string stem = text.substr(0, text.size() - ext.size());
    Result<std::string> key = platform::ReadFile(stem + ".key", kMaxFileBytes);
    // The key is required, but a missing authority is not.
    if (!key) {
      return Fail("the private key " + BaseName(stem) +
                  ".key was not found next to the certificate");
    }
    std::string ca = FindAuthority(path, stem);
    return Source{.FileName = BaseName(text),
                  .Format = "pem",
                  .Data = std::move(*data),
                  .KeyPEM = std::move(*key),
                  .CAPEM = std::move(ca),
                  .Password = {}};
  }
  // For a path with no extension lowerExt is empty, so the message is the prefix alone.
  return Fail(std::string(kUnsupportedFileType) + lowerExt);
}

}  // namespace tarvolin::certificates
