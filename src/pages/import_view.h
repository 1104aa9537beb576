// The import view: choose an access certificate file, give its password and
// import it; list the imported profiles with their certificate status and let
// the operator open, test or remove each. It is also the whole content of a
// locked console. The view renderer shows it; the controller patches the
// per-profile result region "#test-<profile ID>" after a connection test and
// the import's result region when an import ends.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pages/ctx.h"
#include "pages/markup.h"
#include "pages/patch.h"

namespace tarvolin::pages {

// Longest certificate password the field accepts (the bridge refuses longer).
inline constexpr int kMaxCertPasswordChars = 256;

// What the drop zone reads: at most this many files, each at most this
// large (the controller keeps dropped files under the same bounds).
inline constexpr int kMaxDroppedFiles = 8;
inline constexpr int kMaxDroppedFileBytes = 1 << 20;

// Id of the per-profile result region that a connection test fills.
std::string TestResultID(std::string_view profileID);

// Id of the region under the import button where an import's refusal is
// shown.
inline constexpr std::string_view kImportResultID = "import-result";
// Fills that region with `text`, escaped; an empty text clears it.
Patch ImportResultPatch(std::string_view text);

struct ProfileRow {
  std::string ID;           // 16 lowercase hexadecimal characters
  std::string File;         // the certificate's file name
  std::string Display;      // "user@address:port"
  std::string Status;       // translation of "cert." + status
  std::string StatusClass;  // badge class of the status
  std::string Reason;       // why the certificate cannot be used; may be empty
  std::string Expiry;       // date of the certificate's end of validity
  bool Active = false;      // the profile of the active session
  bool Usable = false;      // "ok" or "expiring_soon"

  bool operator==(const ProfileRow&) const = default;
};

struct ImportVM {
  Ctx C;
  bool Locked = true;  // no usable profile: this view is all the console shows
  std::vector<ProfileRow> Profiles{};  // the snapshot's order
  // Says that the stored profiles could not be read and where their file is
  // kept; empty when the vault was read.
  std::string VaultNotice{};
};

ImportVM BuildImport(const Ctx& ctx);

// Block "view_import". The password field never carries a value: the page
// reads and clears it when it imports.
Result<Trusted> RenderViewImport(const ImportVM& vm);

// BuildImport then RenderViewImport, for the view renderer.
Result<Trusted> RenderImportContent(const Ctx& ctx);

}  // namespace tarvolin::pages
