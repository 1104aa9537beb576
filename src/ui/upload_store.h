// The certificate files that browser mode receives instead of showing a file
// chooser: each upload (a certificate with its key and authority files) is
// saved in a folder of its own inside a private temporary folder (0700,
// files 0600) that is removed when browser mode ends. The next pick takes
// the certificate of the latest upload.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/mutex.h"

namespace tarvolin::ui {

// Why an upload was refused, for callers that tell the operator in their
// own words; every other refusal carries only its message.
inline constexpr ErrorId kUploadTooMany{"too_many"};
inline constexpr ErrorId kUploadTooLarge{"too_large"};
inline constexpr ErrorId kUploadNoCertificate{"no_certificate"};
inline constexpr ErrorId kUploadSeveralCertificates{"several_certificates"};

class UploadStore {
 public:
  struct File {
    std::string name;  // the name the browser sent; only its last element is used
    std::string content;
  };

  static constexpr std::size_t kMaxFiles = 8;
  static constexpr std::size_t kMaxFileBytes = 1 << 20;
  static constexpr int kMaxUploads = 64;

  // Creates the private folder in the system's temporary folder.
  static tarvolin::Result<std::unique_ptr<UploadStore>> Create();
  ~UploadStore();
  UploadStore(const UploadStore&) = delete;
  UploadStore& operator=(const UploadStore&) = delete;

  // Saves one upload and makes its certificate the pending pick; returns the
  // certificate's path. The certificate is the one file named like a
  // certificate (".p12", ".pfx", ".crt", ".pem") that is not an authority
  // file ("ca.crt", "<name>.ca.crt"); an authority-named file counts when it
  // is the only candidate. Refuses empty, hidden or duplicate names, more
  // than kMaxFiles files and files over kMaxFileBytes.
  tarvolin::Result<std::filesystem::path> Save(const std::vector<File>& files) EXCLUDES(mu_);

  // The pending certificate's path, which is then no longer pending; empty
  // text when there is none.
  std::string TakePending() EXCLUDES(mu_);

  // Removes the folder with everything in it; later Saves fail.
  void Close() EXCLUDES(mu_);

  const std::filesystem::path& root() const { return root_; }

 private:
  explicit UploadStore(std::filesystem::path root) : root_(std::move(root)) {}

  const std::filesystem::path root_;
  Mutex mu_;
  int uploads_ GUARDED_BY(mu_) = 0;
  std::string pending_ GUARDED_BY(mu_);
  bool closed_ GUARDED_BY(mu_) = false;
};

}  // namespace tarvolin::ui
