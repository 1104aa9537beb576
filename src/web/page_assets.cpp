/*
 * Reads the page's style sheets, script and locale files. JoinStyles and ReadAppJS take a Lookup,
 * and the program's wrappers pass them assets::Find. Styles() joins the sheets once into a
 * function-local static, while AppJS() looks the script up on every call. A missing sheet or
 * script prints its error to stderr and aborts.
 */
#include "web/page_assets.h"

#include <cstdio>
#include <cstdlib>

#include "assets/embedded.h"

namespace tarvolin::web {
namespace {

Error Missing(std::string_view path) {
  return Error("web: missing embedded " + std::string(path));
}

[[noreturn]] void Stop(const Error& err) {
  std::fprintf(stderr, "%s\n", err.message().c_str());
  std::fflush(stderr);
  std::abort();
}

std::optional<std::string_view> BuiltIn(std::string_view path) { return assets::Find(path); }

}  // namespace

Result<std::string> JoinStyles(const Lookup& find) {
  std::string out;
  for (std::string_view path : kStyleSheets) {
    std::optional<std::string_view> sheet = find(path);
    if (!sheet) return Fail(Missing(path));
    out.append(*sheet);
    out.push_back('\n');
  }
  return out;
}

Result<std::string_view> ReadAppJS(const Lookup& find) {
  std::optional<std::string_view> script = find(kAppScript);
  if (!script) return Fail(Missing(kAppScript));
  return *script;
}

const std::string& Styles() {
  static const std::string styles = [] {
    Result<std::string> joined = JoinStyles(BuiltIn);
    if (!joined) Stop(joined.error());
    return std::move(*joined);
  }();
  return styles;
}

std::string_view AppJS() {
  Result<std::string_view> script = ReadAppJS(BuiltIn);
  if (!script) Stop(script.error());
  return *script;
}

std::optional<std::string_view> Locale(std::string_view code) {
  // The code is not checked; it is placed between "locales/" and ".json" as given.
  return assets::Find("locales/" + std::string(code) + ".json");
}

}  // namespace tarvolin::web
