/*
 * Checks the page's files, keeps them in memory and writes them out when an import asks. From
 * reduces each name to its last element and refuses bad names, sizes and duplicates. It then picks
 * the certificate by suffix and stores the files with its index. Write copies every file into a
 * new scratch folder and reports the certificate's path, and the destructor wipes the held
 * contents.
 */
#include "ui/dropped_certificate.h"

#include <openssl/crypto.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>

#include "base/utf8_path.h"
#include "ui/cert_filter.h"

namespace tarvolin::ui {
namespace {

// The same UTF-8 check as the JSON that later carries the name to the page.
bool ValidUtf8(const std::string& s) {
  // Serialising through nlohmann::json throws on invalid UTF-8, and that throw is taken as the
  // refusal.
  try {
    (void)nlohmann::json(s).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// The last element of a browser's file name, or an error for a name that
// could reach outside the scratch folder or hide there.
tarvolin::Result<std::string> BaseName(std::string_view name) {
  // Both slash kinds count as separators, so "C:\certs\a.p12" and "x/a.p12" both give "a.p12".
  const std::size_t slash = name.find_last_of("/\\");
  std::string base(slash == std::string_view::npos ? name : name.substr(slash + 1));
  const auto refuse = [] { return Fail("upload: unusable file name"); };
  // The leading-dot test also refuses "." and "..". The 255 limit counts bytes, not characters.
  if (base.empty() || base.size() > 255 || base.front() == '.' || !ValidUtf8(base)) return refuse();
  for (unsigned char c : base) {
    if (c < 0x20 || c == 0x7F) return refuse();
  }
  return base;
}

bool IsAuthorityName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Letter case is ignored, so "CA.CRT" and "node.ca.crt" both match. The name must be longer than
  // ".ca.crt" itself.
  return lower == "ca.crt" || (lower.size() > 7 && lower.ends_with(".ca.crt"));
}

}  // namespace

tarvolin::Result<DroppedCertificate> DroppedCertificate::From(std::vector<File> files) {
  if (files.empty()) return Fail("upload: no files");
  if (files.size() > kMaxFiles) return Fail(Error(kDropTooMany, "upload: too many files"));
  std::set<std::string> seen;
  for (File& f : files) {
    tarvolin::Result<std::string> base = BaseName(f.name);
    if (!base) return Fail(base.error());
    if (f.content.size() > kMaxFileBytes) {
      return Fail(Error(kDropTooLarge, "upload: " + *base + " is too large"));
    }
    // Duplicates are compared after the reduction, so "a/x.pem" and "b/x.pem" clash.
    if (!seen.insert(*base).second) return Fail("upload: " + *base + " was sent twice");
    f.name = std::move(*base);
  }

  std::vector<std::size_t> candidates;
  std::vector<std::size_t> primary;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (!HasCertSuffix(files[i].name)) continue;
    candidates.push_back(i);
    if (!IsAuthorityName(files[i].name)) primary.push_back(i);
  }
  // For example, node.crt with ca.crt picks node.crt, and a lone ca.crt is picked as the only
  // candidate. node.crt with other.pem is refused as several certificates.
  if (primary.size() == 1) return DroppedCertificate(std::move(files), primary.front());
  if (primary.empty() && candidates.size() == 1) {
    return DroppedCertificate(std::move(files), candidates.front());
  }
  if (primary.empty() && candidates.empty()) {
    return Fail(Error(kDropNoCertificate,
                      "upload: no certificate file (.p12, .pfx, .crt or .pem) among the files"));
  }
  return Fail(Error(kDropSeveralCertificates,
                    "upload: more than one certificate file; send one with its key and "
                    "authority files"));
}

DroppedCertificate::~DroppedCertificate() {
  for (File& f : files_) OPENSSL_cleanse(f.content.data(), f.content.size());
}

tarvolin::Result<DroppedCertificate::OnDisk> DroppedCertificate::Write() const {
  tarvolin::Result<std::unique_ptr<platform::ScratchDir>> folder =
      platform::ScratchDir::Create("tarvolin-import-");
  if (!folder) return Fail(folder.error().Wrap("upload: cannot create a private folder"));
  OnDisk out{std::move(*folder), {}};
  for (std::size_t i = 0; i < files_.size(); ++i) {
    tarvolin::Result<std::filesystem::path> written =
        out.folder->Write(PathFromUtf8(files_[i].name), files_[i].content);
    if (!written) return Fail(written.error().Wrap("upload"));
    // On an early return the folder is dropped with the files already written in it.
    if (i == certificate_) out.certificate = *written;
  }
  return out;
}

}  // namespace tarvolin::ui
