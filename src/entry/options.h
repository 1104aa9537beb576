// The console's command line: single-dash options as operators and scripts
// write them ("-config-dir DIR", "-config-dir=DIR", "-debug"; a double dash
// works too). Secrets never come from here: the certificate password of
// -inspect and -import is read from TARVOLIN_CERT_PASSWORD or -password-file.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tarvolin::entry {

struct Options {
  std::string ConfigDir{};     // "config-dir"
  bool Headless = false;     // "headless"
  bool Debug = false;        // "debug"
  std::string Serve{};         // "serve": loopback address of browser mode
  std::string Inspect{};       // "inspect": certificate file to read and describe
  std::string Import{};        // "import": certificate file to import
  std::string PasswordFile{};  // "password-file": the certificate password, first line
  bool Help = false;         // "h" or "help"
};

// The usage text: the options with their help texts.
std::string Usage();

// Parses the arguments after the program name. The error's text says what
// was wrong ("flag provided but not defined: -x", "flag needs an argument:
// -config-dir", ...).
tarvolin::Result<Options> ParseOptions(std::span<const std::string_view> args);

}  // namespace tarvolin::entry
