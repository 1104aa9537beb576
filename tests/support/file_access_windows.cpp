// Owner-only checks and environment changes on Windows: the access list read
// back from the system (as far as Wine keeps one), and the UTF-16 environment.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>

#include "base/utf8_path.h"
#include "support/file_access.h"

namespace tarvolin::testing {
namespace {

std::wstring Wide(const char* utf8) {
  std::filesystem::path p = PathFromUtf8(utf8);
  return p.wstring();
}

std::string SidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return "?";
  std::string out = PathToUtf8(std::filesystem::path(text));
  ::LocalFree(text);
  return out;
}

// The current user's SID, in a buffer that lives with the process.
PSID CurrentUser() {
  static std::unique_ptr<unsigned char[]> buf = [] {
    HANDLE token = nullptr;
    DWORD size = 0;
    std::unique_ptr<unsigned char[]> out;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
      out.reset(new unsigned char[size > 0 ? size : 1]);
      if (size == 0 || !::GetTokenInformation(token, TokenUser, out.get(), size, &size)) out.reset();
      ::CloseHandle(token);
    }
    return out;
  }();
  return buf ? reinterpret_cast<TOKEN_USER*>(buf.get())->User.Sid : nullptr;
}

bool IsSystem(PSID sid) {
  unsigned char buf[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof buf;
  return ::CreateWellKnownSid(WinLocalSystemSid, nullptr, buf, &size) && ::EqualSid(sid, buf);
}

// Wine keeps no security descriptors of its own: it shows one made from the
// Unix mode bits, never protected, with an entry for SYSTEM.
bool UnderWine() {
  static const bool wine =
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

}  // namespace

std::string AccessOf(const std::filesystem::path& path) {
  const DWORD attrs = ::GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return "missing";
  const bool folder = (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::string kind = folder ? "folder" : "file";
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &sd) != ERROR_SUCCESS) {
    return kind + ": access list unreadable";
  }
  std::unique_ptr<void, decltype(&::LocalFree)> owned(sd, &::LocalFree);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(sd, &control, &revision);
  if (dacl == nullptr) return kind + ": no access list (everyone)";
  if ((control & SE_DACL_PROTECTED) == 0 && !UnderWine()) return kind + ": access list not protected";
  if (dacl->AceCount == 0) return kind + ": empty access list";
  const PSID user = CurrentUser();
  if (user == nullptr) return kind + ": current user unknown";
  bool userFull = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(dacl, i, &ace)) return kind + ": unreadable entry";
    const auto* header = static_cast<ACE_HEADER*>(ace);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return kind + ": entry of type " + std::to_string(header->AceType);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    PSID sid = &allowed->SidStart;
    if (UnderWine() && IsSystem(sid)) continue;
    if (!::EqualSid(sid, user)) return kind + ": grants " + SidText(sid);
    if ((allowed->Mask & FILE_ALL_ACCESS) != FILE_ALL_ACCESS) return kind + ": owner lacks full access";
    userFull = true;
  }
  if (!userFull) return kind + ": the owner has no entry";
  return std::string(folder ? kOwnerOnlyFolder : kOwnerOnlyFile);
}

void SetEnv(const char* name, const char* value) {
  // The C runtime keeps a copy of its own; an empty value removes it there.
  const std::wstring wideName = Wide(name);
  const std::wstring wideValue = value != nullptr ? Wide(value) : L"";
  ::_wputenv_s(wideName.c_str(), wideValue.c_str());
  ::SetEnvironmentVariableW(wideName.c_str(), value != nullptr ? wideValue.c_str() : nullptr);
}

void ReloadTimeZone() { ::_tzset(); }

// Windows checks access lists for every account alike.
ModesApply::ModesApply() = default;
ModesApply::~ModesApply() = default;

}  // namespace tarvolin::testing
