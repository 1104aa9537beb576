// What the console does without a window for scripts and quick checks:
// list the imported profiles (-headless), describe a certificate file
// (-inspect) and import one into the vault (-import). The certificate
// password comes from TARVOLIN_CERT_PASSWORD or a password file and is never
// printed or logged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "app/app.h"
#include "base/clock.h"
#include "base/error.h"

namespace tarvolin::entry {

inline constexpr const char* kPasswordVariable = "TARVOLIN_CERT_PASSWORD";
// The most that a password file may hold; only its first line is used.
inline constexpr uint64_t kMaxPasswordFileBytes = 64 * 1024;

// The password: the first line of `passwordFile` (without its line end) when
// given, else the environment variable, else empty. The file must be a
// regular file of at most kMaxPasswordFileBytes.
tarvolin::Result<std::string> ReadPassword(const std::filesystem::path& passwordFile);

// One line per imported profile: display text, file name, status and reason,
// separated by tabs ("-" for an empty display text). Returns 0.
int PrintProfiles(const app::App& app, std::ostream& out);

// Reads the certificate file as an import would and prints file name,
// format, ID, status, reason, cluster and end of validity. Returns 0 when the
// certificate is usable, 1 otherwise (also when the file cannot be read; the
// reason is then printed to `err`).
int InspectCertificate(const std::filesystem::path& file, const std::string& password,
                       TimePoint now, std::ostream& out, std::ostream& err);

// Imports the file into the application's vault as the import view does,
// with the same checks of the certificate, but opens no cluster session: the
// profile is stored as the one the next start opens. Prints the new profile
// as PrintProfiles would. Returns 0 on success, 1 with the reason on `err`
// otherwise: a certificate that cannot be used, or a vault that could not be
// written (nothing is stored then).
int ImportCertificate(app::App& app, const std::filesystem::path& file, const std::string& password,
                      std::ostream& out, std::ostream& err);

// `text` with control characters and invalid UTF-8 replaced by U+FFFD, so
// that a hostile certificate cannot drive the terminal.
std::string TerminalSafe(std::string_view text);

}  // namespace tarvolin::entry
