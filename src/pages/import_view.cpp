/*
 * Builds the import view model from the snapshot's profiles and vault state, then writes the page:
 * banners, the import card with its drop zone, password field and import button, and the profiles
 * table when there are profiles. Buttons carry action names and data attributes, such as the
 * profile ID and the remove question, for the page to act on. The ids TestResultID and
 * kImportResultID name empty regions that the controller later fills by patch, ImportResultPatch
 * for the import's own region. BuildImport accepts a context without a snapshot and then yields a
 * locked view with no profiles.
 */
#include "pages/import_view.h"

#include <utility>

#include "app/snapshot.h"
#include "base/utf8_path.h"
#include "certificates/status.h"
#include "pages/status_classes.h"
#include "pages/widgets.h"

namespace tarvolin::pages {
namespace {

// One status text drives the translation key "cert." + status and the badge class; Usable is read
// from the raw status.
ProfileRow RowOf(const app::ProfileView& p, const Ctx& ctx) {
  const std::string_view status = certificates::StatusText(p.Status);
  ProfileRow row;
  row.ID = p.ID;
  row.File = p.FileName;
  row.Display = p.Display;
  row.Status = ctx.T.T("cert." + std::string(status));
  row.StatusClass = std::string(CertificateBadgeClass(status));
  row.Reason = p.Reason;
  // A NotAfter equal to the zero time prints as the dash.
  row.Expiry = ctx.F.Date(p.NotAfter);
  row.Active = p.Active;
  row.Usable = certificates::Usable(p.Status);
  return row;
}

void WriteImportCard(Html& h, const i18n::Translator& t) {
  h.Open("div").Class("card");
  h.Open("p").Text(t.T("import.explain")).Close();
  // Files dropped here go to the page's drop handler, which reads them and
  // refuses a larger file or more files than these without reading them.
  h.Open("div").Attr("id", "dropzone").Class("dropzone");
  // The limits travel as decimal text: "8" files and "1048576" bytes.
  h.Data("max-files", std::to_string(kMaxDroppedFiles));
  h.Data("max-bytes", std::to_string(kMaxDroppedFileBytes));
  h.Data("unreadable", t.T("import.drop.unreadable"));
  h.Open("p");
  WriteIcon(h, "fa fa-file-upload");
  h.Text(" ").Text(t.T("import.drop")).Close();
  h.Open("button").Attr("type", "button").Class("btn").Act("hcPick");
  WriteIcon(h, "fa fa-folder-open");
  h.Text(" ").Text(t.T("import.pick")).Close();
  h.Open("div").Attr("id", "picked").Class("muted").Close();
  h.Close();  // dropzone

  h.Open("div").Class("field");
  h.Open("label").Attr("for", "certpw").Text(t.T("import.password")).Close();
  h.Open("input").Attr("id", "certpw").Attr("type", "password");
  h.Attr("maxlength", kMaxCertPasswordChars).Attr("autocomplete", "off");
  // The field carries the same hcImport action as the button below, with data-on set to "enter".
  h.Act("hcImport").Data("on", "enter");
  h.Close();  // field

  h.Open("button").Attr("type", "button").Class("btn primary").Act("hcImport");
  h.Text(t.T("import.button")).Close();
  // Left empty here; ImportResultPatch fills it after an import.
  h.Open("div").Attr("id", kImportResultID).Class("result errline").Close();
  h.Close();  // card
}

void WriteProfileRow(Html& h, const ProfileRow& row, const i18n::Translator& t,
                     const std::string& removeQuestion) {
  h.Open("tr");
  h.Open("td");
  h.Open("b").Text(row.Display).Close();
  if (row.Active) {
    h.Text(" ").Open("span").Class("badge plain st-up").Text(t.T("import.active")).Close();
  }
  h.Close();
  h.Open("td").Class("mono").Text(row.File).Close();
  h.Open("td");
  h.Open("span").Class("badge " + row.StatusClass).Text(row.Status).Close();
  if (!row.Reason.empty()) h.Open("div").Class("errline").Text(row.Reason).Close();
  h.Close();
  h.Open("td").Text(row.Expiry).Close();

  h.Open("td");
  // Open appears only for a usable profile that is not already active; test and remove appear on
  // every row.
  if (row.Usable && !row.Active) {
    h.Open("button").Attr("type", "button").Class("btn small").Act("hcSwitch");
    h.Data("profile", row.ID).Text(t.T("import.open")).Close();
    h.Text(" ");
  }
  h.Open("button").Attr("type", "button").Class("btn small").Act("hcTest");
  h.Data("profile", row.ID).Text(t.T("import.test")).Close();
  h.Text(" ");
  const std::string remove = t.T("import.remove");
  h.Open("button").Attr("type", "button").Class("btn small danger").Act("hcRemove");
  h.Data("profile", row.ID).Data("question", removeQuestion);
  // The remove button holds only an icon, so its translated label goes in title and aria-label.
  h.Attr("title", remove).Attr("aria-label", remove);
  WriteIcon(h, "fa fa-trash-alt");
  h.Close();
  // An ID such as "0123456789abcdef" gives the region id "test-0123456789abcdef".
  h.Open("div").Attr("id", TestResultID(row.ID)).Class("result").Close();
  h.Close();  // td
  h.Close();  // tr
}

void WriteProfiles(Html& h, const ImportVM& vm) {
  const i18n::Translator& t = vm.C.T;
  h.Open("div").Class("card");
  h.Open("h3").Text(t.T("import.profiles")).Close();
  h.Open("table").Class("dg");
  h.Open("thead").Open("tr");
  for (std::string_view key :
       {"import.col.cluster", "import.col.file", "import.col.status", "import.col.expiry"}) {
    h.Open("th").Text(t.T(key)).Close();
  }
  // Empty header over the action column, so the header has five cells like each row.
  h.Open("th").Close();
  h.Close().Close();  // tr, thead
  h.Open("tbody");
  // Translated once and handed to every row rather than looked up per row.
  const std::string removeQuestion = t.T("import.remove_confirm");
  for (const ProfileRow& row : vm.Profiles) WriteProfileRow(h, row, t, removeQuestion);
  h.Close();  // tbody
  h.Close();  // table
  h.Close();  // card
}

}  // namespace

std::string TestResultID(std::string_view profileID) { return "test-" + std::string(profileID); }

Patch ImportResultPatch(std::string_view text) {
  // The text is escaped, so a refusal message cannot inject markup into the region.
  return Patch{IdSelector(kImportResultID), EscapeText(text), {}, 0};
}

ImportVM BuildImport(const Ctx& ctx) {
  ImportVM vm{.C = ctx};
  // Without a snapshot Locked keeps its default of true and the profile list stays empty.
  if (!ctx.S) return vm;
  vm.Locked = ctx.S->Locked;
  // Moved chooses between the message for a moved file and the one for a file kept in place; both
  // name the file and give the reason.
  if (const auto& lost = ctx.S->UnreadableVault) {
    // The file name alone: the folder is the configuration folder, which the
    // diagnostics view names.
    vm.VaultNotice = ctx.T.Tf(lost->Moved ? "import.vault_moved" : "import.vault_kept", "reason",
                              lost->Reason, "file", PathToUtf8(lost->KeptAs.filename()));
  }
  vm.Profiles.reserve(ctx.S->Profiles.size());
  for (const app::ProfileView& p : ctx.S->Profiles) vm.Profiles.push_back(RowOf(p, ctx));
  return vm;
}

Result<Trusted> RenderViewImport(const ImportVM& vm) {
  const i18n::Translator& t = vm.C.T;
  Html h;
  h.Open("div").Class("import");
  h.Open("div").Class("page-head").Open("h1");
  WriteIcon(h, "fa fa-id-card");
  h.Text(t.T("import.title")).Close().Close();
  if (!vm.VaultNotice.empty()) {
    h.Open("div").Class("banner crit").Attr("role", "alert").Text(vm.VaultNotice).Close();
  }
  if (vm.Locked) {
    h.Open("div").Class("banner info").Attr("role", "status").Text(t.T("import.locked")).Close();
  }
  WriteImportCard(h, t);
  // With no profiles the table is left out entirely rather than drawn empty.
  if (!vm.Profiles.empty()) WriteProfiles(h, vm);
  h.Close();  // import
  return std::move(h).Finish();
}

Result<Trusted> RenderImportContent(const Ctx& ctx) { return RenderViewImport(BuildImport(ctx)); }

}  // namespace tarvolin::pages
