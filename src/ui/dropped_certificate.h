// The certificate files the page hands over (dropped on it, or chosen in
// browser mode, where the page reads them): checked, and kept in memory
// until an import needs them, then written to a scratch folder
// (platform/scratch_dir.h) that lives for that import only. The private key
// and bundle among them are never on disk longer than an import takes.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/scratch_dir.h"

namespace tarvolin::ui {

// Why the files were refused, for callers that tell the operator in their
// own words; every other refusal carries only its message.
inline constexpr ErrorId kDropTooMany{"too_many"};
inline constexpr ErrorId kDropTooLarge{"too_large"};
inline constexpr ErrorId kDropNoCertificate{"no_certificate"};
inline constexpr ErrorId kDropSeveralCertificates{"several_certificates"};

class DroppedCertificate {
 public:
  struct File {
    std::string name;  // the name the browser sent; only its last element is used
    std::string content;
  };

  static constexpr std::size_t kMaxFiles = 8;
  static constexpr std::size_t kMaxFileBytes = 1 << 20;

  // Checks `files` and finds the certificate among them: the one file named
  // like a certificate (".p12", ".pfx", ".crt", ".pem") that is not an
  // authority file ("ca.crt", "<name>.ca.crt"); an authority-named file
  // counts when it is the only candidate. Refuses no files, empty, hidden or
  // duplicate names, more than kMaxFiles files and files over kMaxFileBytes.
  static tarvolin::Result<DroppedCertificate> From(std::vector<File> files);

  DroppedCertificate(DroppedCertificate&&) = default;
  DroppedCertificate& operator=(DroppedCertificate&&) = default;
  // Overwrites the contents it holds.
  ~DroppedCertificate();

  // The certificate's file name.
  const std::string& name() const { return files_[certificate_].name; }

  // The files written to a new scratch folder, for one import.
  struct OnDisk {
    std::unique_ptr<platform::ScratchDir> folder;  // removed with it
    std::filesystem::path certificate;
  };
  tarvolin::Result<OnDisk> Write() const;

 private:
  DroppedCertificate(std::vector<File> files, std::size_t certificate)
      : files_(std::move(files)), certificate_(certificate) {}

  std::vector<File> files_;  // names are plain file names
  std::size_t certificate_;
};

}  // namespace tarvolin::ui
