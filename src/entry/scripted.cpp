/*
 * Carries out the windowless commands and the escaping they share. Text that can come from a
 * certificate or a file name goes through TerminalSafe before it reaches a stream, and empty
 * fields print as "-". ReadPassword takes the secret from a size-limited file or from the
 * environment. ImportCertificate imports with kStoreOnly, so no session starts.
 */
#include "entry/scripted.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/direction.h"
#include "base/time_format.h"
#include "certificates/bundle.h"
#include "certificates/source.h"
#include "certificates/status.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/local_time.h"

namespace tarvolin::entry {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

std::string profileLine(const app::ProfileView& p) {
  return TerminalSafe(p.Display.empty() ? "-" : p.Display) + "\t" + TerminalSafe(p.FileName) +
         "\t" + std::string(certificates::StatusText(p.Status)) + "\t" + TerminalSafe(p.Reason);
}

std::string localTime(TimePoint t) {
  // A default time point prints "-" rather than a date.
  if (t == TimePoint{}) return "-";
  return FormatRFC3339(t, platform::LocalUtcOffset(t));
}

}  // namespace

std::string TerminalSafe(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<uint8_t>(s[i]);
    // The length comes from the lead byte; it is 0 for a continuation byte or for 0xF8 and up,
    // which counts as invalid.
    size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // 0xC0 and 0xC1 only start overlong two-byte forms and are rejected, and so is a sequence cut
    // off by the end of input.
    bool valid = len > 0 && i + len <= s.size() && (len == 1 || b >= 0xC2);
    for (size_t k = 1; valid && k < len; ++k) valid = (static_cast<uint8_t>(s[i + k]) & 0xC0) == 0x80;
    // Only the lead byte is replaced, and scanning resumes at the next byte: "\xC3(" gives U+FFFD
    // then "(".
    if (!valid) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Keeps the lead byte's payload bits: for C3 A9 the mask is 0x7F >> 2 = 0x1F, so c = (0x03 <<
    // 6) | 0x29 = 0xE9.
    char32_t c = len == 1 ? b : b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    // Controls and direction controls are shown, not obeyed: a terminal
    // would run an escape sequence and turn the line around.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || IsDirectionControl(c)) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  return out;
}

tarvolin::Result<std::string> ReadPassword(const std::filesystem::path& passwordFile) {
  if (passwordFile.empty()) {
    return platform::EnvironmentVariable(kPasswordVariable).value_or("");
  }
  tarvolin::Result<std::string> data = platform::ReadFile(passwordFile, kMaxPasswordFileBytes);
  if (!data) return std::unexpected(data.error().Wrap("password file"));
  // Only the text up to the first newline is kept, or the whole file when it has none, and a CR
  // left by CRLF line ends is dropped.
  std::string line = data->substr(0, data->find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

int PrintProfiles(const app::App& app, std::ostream& out) {
  for (const app::ProfileView& p : app.Profiles()) out << profileLine(p) << "\n";
  return 0;
}

int InspectCertificate(const std::filesystem::path& file, const std::string& password,
                       TimePoint now, std::ostream& out, std::ostream& err) {
  // An unreadable file prints only the error to err and returns 1, with nothing on out.
  tarvolin::Result<certificates::Source> src = certificates::ReadSource(file, password);
  if (!src) {
    err << TerminalSafe(src.error().message()) << "\n";
    return 1;
  }
  certificates::Bundle b = src->Load(now);
  out << "file:        " << TerminalSafe(src->FileName) << "\n"
      << "format:      " << b.Format << "\n"
      << "id:          " << (b.ID.empty() ? "-" : b.ID) << "\n"
      << "status:      " << certificates::StatusText(b.Status) << "\n"
      << "reason:      " << (b.Reason.empty() ? "-" : TerminalSafe(b.Reason)) << "\n"
      << "cluster:     " << TerminalSafe(b.Meta.Display().empty() ? "-" : b.Meta.Display()) << "\n"
      << "valid until: " << localTime(b.NotAfter()) << "\n";
  // The exit code follows the status, so scripts can test usability without parsing the output.
  return certificates::Usable(b.Status) ? 0 : 1;
}

int ImportCertificate(app::App& app, const std::filesystem::path& file, const std::string& password,
                      std::ostream& out, std::ostream& err) {
  // The command ends right after: a session would only start the pollers to
  // cancel them.
  app::ImportResult r = app.Import(file, password, app::AfterImport::kStoreOnly);
  if (r.Err) {
    std::string reason = r.Err->message();
    // A certificate that is not usable reports its status and reason instead of the error text,
    // and a storage failure is prefixed with kErrNotStored.
    if (std::optional<app::NotUsable> nu = app::AsNotUsable(*r.Err)) {
      reason = std::string(certificates::StatusText(nu->Status)) + ": " + nu->Reason;
    } else if (r.Err->Is(app::ErrNotStored)) {
      reason = std::string(app::kErrNotStored) + ": " + reason;
    }
    // The profile may be stored although its activation failed: say so.
    if (!r.View.ID.empty()) out << profileLine(r.View) << "\n";
    err << "import failed: " << TerminalSafe(reason) << "\n";
    return 1;
  }
  out << profileLine(r.View) << "\n";
  return 0;
}

}  // namespace tarvolin::entry
