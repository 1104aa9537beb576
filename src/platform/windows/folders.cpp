// The console's per-user folders on Windows: the roaming application data
// folder for the configuration, the local one for data that stays on this
// machine.
#include "platform/folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

namespace tarvolin::platform {
namespace {

// The known folder joined with "TarvolinConsole"; a relative
// "TarvolinConsole" when the system cannot say where the folder is.
std::filesystem::path KnownFolder(REFKNOWNFOLDERID id) {
  wchar_t* raw = nullptr;
  std::filesystem::path dir;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw)) && raw != nullptr) dir = raw;
  ::CoTaskMemFree(raw);
  return dir / L"TarvolinConsole";
}

}  // namespace

std::filesystem::path DefaultConfigDir() { return KnownFolder(FOLDERID_RoamingAppData); }

std::string DefaultConfigDirHelp() { return "%APPDATA%\\TarvolinConsole"; }

std::filesystem::path DefaultDataDir() { return KnownFolder(FOLDERID_LocalAppData); }

}  // namespace tarvolin::platform
