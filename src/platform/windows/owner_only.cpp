// Owner-only security descriptors, made once per process from the current
// user's SID in the process token.
#include "platform/windows/owner_only.h"

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>

#include "platform/windows/system_text.h"

namespace tarvolin::platform {
namespace {

// Gives the current user's SID as text, or an empty string on any failure. The first
// GetTokenInformation call only learns the needed size in `size`; its failure is expected and
// ignored.
std::wstring CurrentUserSid() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  // At least one byte is allocated even when sizing failed; `size > 0` below then skips the real
  // query.
  std::unique_ptr<unsigned char[]> buf(new unsigned char[size > 0 ? size : 1]);
  std::wstring out;
  if (size > 0 && ::GetTokenInformation(token, TokenUser, buf.get(), size, &size)) {
    wchar_t* text = nullptr;
    if (::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.get())->User.Sid, &text)) {
      out = text;
      ::LocalFree(text);
    }
  }
  ::CloseHandle(token);
  return out;
}

// Lives for the whole process: the descriptors are handed out by pointer.
struct Descriptors {
  SECURITY_ATTRIBUTES folder{};
  SECURITY_ATTRIBUTES file{};
  bool ok = false;

  // When the SID is unknown, or either SDDL string fails to parse, `ok` stays false and no
  // owner-only descriptor is handed out.
  Descriptors() {
    const std::wstring sid = CurrentUserSid();
    if (sid.empty()) return;
    // P: protected, nothing inherited from the parent; OICI: files and
    // folders inside inherit the entry; FA: full access.
    const std::wstring folderSddl = L"D:P(A;OICI;FA;;;" + sid + L")";
    const std::wstring fileSddl = L"D:P(A;;FA;;;" + sid + L")";
    ok = Make(folderSddl, &folder) && Make(fileSddl, &file);
  }

  // The descriptor the system allocates is kept for the process's lifetime, since callers hold
  // pointers into it.
  static bool Make(const std::wstring& sddl, SECURITY_ATTRIBUTES* sa) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd,
                                                                nullptr)) {
      return false;
    }
    sa->nLength = sizeof *sa;
    sa->lpSecurityDescriptor = sd;
    sa->bInheritHandle = FALSE;
    return true;
  }
};

// A function-local static, built on the first call with the language's thread-safe initialisation.
Descriptors& Get() {
  static Descriptors d;
  return d;
}

}  // namespace

// Gives nullptr when the descriptors could not be built. Creation calls given nullptr fall back to
// the system's default security.
SECURITY_ATTRIBUTES* OwnerOnlyAttributes(OwnerOnlyKind kind) {
  Descriptors& d = Get();
  if (!d.ok) return nullptr;
  return kind == OwnerOnlyKind::kFolder ? &d.folder : &d.file;
}

// Takes the DACL from the prepared descriptor and sets it on the handle as protected, which cuts
// off inheritance from the parent. Returns false if there is no descriptor or either call fails.
bool RestrictToOwner(HANDLE handle, OwnerOnlyKind kind) {
  SECURITY_ATTRIBUTES* sa = OwnerOnlyAttributes(kind);
  if (sa == nullptr) return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!::GetSecurityDescriptorDacl(sa->lpSecurityDescriptor, &present, &dacl, &defaulted)) return false;
  return ::SetSecurityInfo(handle, SE_FILE_OBJECT,
                           DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                           nullptr, dacl, nullptr) == ERROR_SUCCESS;
}

// Names each account besides the user and the trusted SIDs that the list lets in. An empty result
// means nobody else.
std::string OthersAllowed(const ACL* dacl) {
  if (dacl == nullptr) return "everyone (no access list)";
  static const std::wstring user = CurrentUserSid();
  // SYSTEM, BUILTIN\Administrators, CREATOR OWNER.
  static const std::wstring trusted[] = {user, L"S-1-5-18", L"S-1-5-32-544", L"S-1-3-0"};
  std::string others;
  auto add = [&others](const std::string& who) {
    if (!others.empty()) others += ", ";
    others += who;
  };
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!::GetAce(const_cast<ACL*>(dacl), i, &ace)) {
      add("an unreadable entry");
      continue;
    }
    const auto* header = static_cast<const ACE_HEADER*>(ace);
    // Entries that deny take nobody in.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    // Allowed entries of any other type are reported by number, not skipped, so no grant goes
    // unlisted.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      add("an entry of type " + std::to_string(header->AceType));
      continue;
    }
    PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(sid, &text)) {
      add("an unknown account");
      continue;
    }
    const std::wstring who(text);
    ::LocalFree(text);
    bool known = false;
    // An empty user SID matches nothing. An allowed entry for S-1-5-18 is dropped, and an entry
    // for any other SID is added as its text.
    for (const std::wstring& t : trusted) known = known || (!t.empty() && who == t);
    if (!known) add(Utf8FromWide(who));
  }
  return others;
}

}  // namespace tarvolin::platform
