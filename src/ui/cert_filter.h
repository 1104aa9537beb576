// Which files the certificate chooser offers: the certificate filter
// (preselected) and all files. The desktop file chooser builds its filters
// from these; dropped files are searched with the same names for the
// certificate among them.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tarvolin::ui {

inline constexpr std::string_view kCertFilterLabel = "Certificates (*.p12;*.pfx;*.crt;*.pem)";
inline constexpr std::array<std::string_view, 4> kCertSuffixes = {".p12", ".pfx", ".crt", ".pem"};
inline constexpr std::string_view kAllFilesLabel = "All files (*.*)";

// True when `fileName` ends with one of kCertSuffixes, in any letter case.
bool HasCertSuffix(std::string_view fileName);

// "*" + suffix with every letter as a class of both cases: ".p12" gives
// "*.[pP]12", so that a case-sensitive glob matches as the filter means.
std::string CaseFoldPattern(std::string_view suffix);

}  // namespace tarvolin::ui
