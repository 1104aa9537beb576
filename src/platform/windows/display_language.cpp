// The user's interface languages on Windows, as locale names ("pt-BR"), most
// preferred first.
#include "platform/display_language.h"

#include <windows.h>

#include <algorithm>

#include "platform/windows/system_text.h"

namespace tarvolin::platform {

std::vector<std::string> PreferredDisplayLanguages() {
  ULONG count = 0;
  ULONG size = 0;
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return {};
  std::wstring buf(size, L'\0');
  if (!::GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buf.data(), &size)) return {};
  // A list of null-terminated names that ends with an empty one.
  std::vector<std::string> names;
  std::wstring_view rest(buf.data(), std::min<size_t>(size, buf.size()));
  while (!rest.empty() && rest.front() != L'\0') {
    const size_t end = rest.find(L'\0');
    names.push_back(Utf8FromWide(rest.substr(0, end)));
    if (end == std::wstring_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return names;
}

}  // namespace tarvolin::platform
