/*
 * Checks an upload's names and sizes, picks its one certificate, writes all files into a numbered
 * folder under a private root, and keeps the certificate's path for TakePending. Checks run
 * without the lock. Numbering, writing and the pending path are guarded. Close clears the pending
 * path and deletes the root, so later Saves fail.
 */
#include "ui/upload_store.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>
#include <utility>

#include "base/utf8_path.h"
#include "platform/files.h"
#include "ui/cert_filter.h"

namespace tarvolin::ui {
namespace {

// The same UTF-8 check as the JSON that later carries the name to the page.
bool ValidUtf8(const std::string& s) {
  try {
    (void)nlohmann::json(s).dump();
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

// The last element of a browser's file name, or an error for a name that
// could reach outside the upload's folder or hide there.
tarvolin::Result<std::string> BaseName(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  // Both "/" and "\" count as separators, so "C:\certs\me.p12" keeps "me.p12".
  std::string base(slash == std::string_view::npos ? name : name.substr(slash + 1));
  const auto refuse = [] { return Fail("upload: unusable file name"); };
  // The leading-dot test refuses ".", "..", hidden names and the ".saving" temporary name.
  if (base.empty() || base.size() > 255 || base.front() == '.' || !ValidUtf8(base)) return refuse();
  for (unsigned char c : base) {
    if (c < 0x20 || c == 0x7F) return refuse();
  }
  return base;
}

bool IsAuthorityName(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Case-insensitive; the size test keeps a bare ".ca.crt" from counting, while "x.ca.crt" and
  // "CA.CRT" do.
  return lower == "ca.crt" || (lower.size() > 7 && lower.ends_with(".ca.crt"));
}

}  // namespace

tarvolin::Result<std::unique_ptr<UploadStore>> UploadStore::Create() {
  tarvolin::Result<std::filesystem::path> dir = platform::MakePrivateTempDir("tarvolin-uploads-");
  if (!dir) return Fail(dir.error().Wrap("upload: cannot create a private folder"));
  return std::unique_ptr<UploadStore>(new UploadStore(*dir));
}

UploadStore::~UploadStore() { Close(); }

void UploadStore::Close() {
  MutexLock lock(&mu_);
  if (closed_) return;
  closed_ = true;
  pending_.clear();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

tarvolin::Result<std::filesystem::path> UploadStore::Save(const std::vector<File>& files) {
  if (files.empty()) return Fail("upload: no files");
  if (files.size() > kMaxFiles) return Fail(Error(kUploadTooMany, "upload: too many files"));
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (const File& f : files) {
    tarvolin::Result<std::string> base = BaseName(f.name);
    if (!base) return Fail(base.error());
    if (f.content.size() > kMaxFileBytes) {
      return Fail(Error(kUploadTooLarge, "upload: " + *base + " is too large"));
    }
    // Duplicates are compared after folders are stripped, so "a/x.pem" and "b/x.pem" clash.
    if (!seen.insert(*base).second) return Fail("upload: " + *base + " was sent twice");
    names.push_back(std::move(*base));
  }

  std::vector<std::size_t> candidates;
  std::vector<std::size_t> primary;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!HasCertSuffix(names[i])) continue;
    candidates.push_back(i);
    if (!IsAuthorityName(names[i])) primary.push_back(i);
  }
  std::size_t cert;
  // Example: "me.p12" with "ca.crt" picks me.p12 as the one primary; "ca.crt" alone is taken as
  // the only candidate; two primaries are refused as several.
  if (primary.size() == 1) {
    cert = primary.front();
  } else if (primary.empty() && candidates.size() == 1) {
    cert = candidates.front();
  } else if (primary.empty() && candidates.empty()) {
    return Fail(Error(kUploadNoCertificate,
                      "upload: no certificate file (.p12, .pfx, .crt or .pem) among the files"));
  } else {
    return Fail(Error(kUploadSeveralCertificates,
                      "upload: more than one certificate file; send one with its key and "
                      "authority files"));
  }

  MutexLock lock(&mu_);
  if (closed_) return Fail("upload: browser mode has ended");
  // uploads_ only grows, and a number is used even when writing later fails, so at most
  // kMaxUploads folders are ever made.
  if (uploads_ >= kMaxUploads) return Fail("upload: too many uploads");
  const std::filesystem::path dir = root_ / std::to_string(++uploads_);
  if (tarvolin::Result<void> made = platform::MakeOwnerDirs(dir); !made) {
    return Fail(made.error().Wrap("upload"));
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Saved names never start with a dot, so the temporary name is free.
    tarvolin::Result<void> written =
        platform::ReplaceFile(dir / PathFromUtf8(names[i]), dir / ".saving", files[i].content);
    // A failed write returns with earlier files left in the folder and the pending pick unchanged.
    if (!written) return Fail(written.error().Wrap("upload"));
  }
  // A new upload replaces any pending pick not yet taken.
  pending_ = PathToUtf8(dir / PathFromUtf8(names[cert]));
  return dir / PathFromUtf8(names[cert]);
}

std::string UploadStore::TakePending() {
  MutexLock lock(&mu_);
  return std::exchange(pending_, std::string());
}

}  // namespace tarvolin::ui
