// Paths to and from UTF-8 text. Every text inside the console is UTF-8, but
// a std::filesystem::path made from a plain std::string reads it in the
// system's narrow encoding, which on Windows is a code page, not UTF-8. Text
// that names a file (command-line values, uploaded names, settings) goes
// through these.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tarvolin {

inline std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string PathToUtf8(const std::filesystem::path& path) {
  const std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

}  // namespace tarvolin
