/*
 * Parses the console's options against one table that ties each flag name to a string or bool
 * member of Options through a pointer to member, and writes the same table as the usage text.
 * ParseOptions reads the arguments left to right and stops at the first error; a flag given twice
 * keeps its last value. Boolean flags take a value only as "-name=value", while string flags take
 * "=value" or the next argument.
 */
#include "entry/options.h"

#include <array>

#include "platform/folders.h"

namespace tarvolin::entry {
namespace {

// Exactly one of text and flag is set in each entry, and which one is set decides whether the
// option needs an argument.
struct Flag {
  std::string_view name;
  std::string_view arg;  // placeholder of the value; empty for a boolean
  std::string_view help;  // empty: written by Usage (the configuration folder's)
  std::string Options::*text = nullptr;
  bool Options::*flag = nullptr;
};

// Usage lists the flags in this order.
constexpr std::array<Flag, 7> kFlags = {{
    {"config-dir", "DIR", "", &Options::ConfigDir, nullptr},
    {"debug", "", "debug logging and WebView developer tools", nullptr, &Options::Debug},
    {"headless", "", "print the imported clusters and their status, then exit", nullptr,
     &Options::Headless},
    {"import", "FILE",
     "import an access certificate into the configuration folder, print its profile, then exit",
     &Options::Import, nullptr},
    {"inspect", "FILE",
     "read an access certificate and print what it holds, then exit (1 when not usable)",
     &Options::Inspect, nullptr},
    {"password-file", "FILE",
     "file whose first line is the certificate password of -import and -inspect "
     "(default: the environment variable TARVOLIN_CERT_PASSWORD)",
     &Options::PasswordFile, nullptr},
    {"serve", "ADDR",
     "browser mode: serve the console on this loopback address (127.0.0.1:0 picks a port) "
     "instead of opening a window",
     &Options::Serve, nullptr},
}};

const Flag* find(std::string_view name) {
  for (const Flag& f : kFlags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Only these spellings count, so "-debug=yes" is an error.
tarvolin::Result<bool> parseBool(std::string_view name, std::string_view v) {
  if (v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True") return true;
  if (v == "0" || v == "f" || v == "F" || v == "false" || v == "FALSE" || v == "False") {
    return false;
  }
  return Fail("invalid boolean value \"" + std::string(v) + "\" for -" + std::string(name));
}

}  // namespace

std::string Usage() {
  std::string out = "Usage of tarvolin-console:\n";
  for (const Flag& f : kFlags) {
    out += "  -" + std::string(f.name);
    if (!f.arg.empty()) out += " " + std::string(f.arg);
    const std::string help = f.help.empty()
                                 ? "configuration folder (default " + platform::DefaultConfigDirHelp() + ")"
                                 : std::string(f.help);
    out += "\n    \t" + help + "\n";
  }
  return out;
}

tarvolin::Result<Options> ParseOptions(std::span<const std::string_view> args) {
  Options o;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    // Everything after "--" is ignored without error.
    if (a == "--") break;
    // A lone "-" and any word without a leading dash are rejected, so positional arguments are not
    // accepted.
    if (a.size() < 2 || a[0] != '-') {
      return Fail("unexpected argument \"" + std::string(a) + "\"");
    }
    a.remove_prefix(a[1] == '-' ? 2 : 1);
    std::string_view name = a;
    std::optional<std::string_view> value;
    // Only the first '=' splits, so "-serve=a=b" has the value "a=b".
    if (size_t eq = a.find('='); eq != std::string_view::npos) {
      name = a.substr(0, eq);
      value = a.substr(eq + 1);
    }
    // Help is matched before the table is searched, so "-help=x" also sets it and ignores the
    // value.
    if (name == "h" || name == "help") {
      o.Help = true;
      continue;
    }
    const Flag* f = find(name);
    if (f == nullptr || name.empty()) {
      return Fail("flag provided but not defined: -" + std::string(name));
    }
    if (f->flag != nullptr) {
      bool v = true;
      if (value) {
        tarvolin::Result<bool> b = parseBool(name, *value);
        if (!b) return std::unexpected(b.error());
        v = *b;
      }
      o.*(f->flag) = v;
      continue;
    }
    // The next argument is taken as written even when it starts with a dash: "-config-dir -debug"
    // sets ConfigDir to "-debug".
    if (!value) {
      if (i + 1 >= args.size()) return Fail("flag needs an argument: -" + std::string(name));
      value = args[++i];
    }
    o.*(f->text) = std::string(*value);
  }
  return o;
}

}  // namespace tarvolin::entry
