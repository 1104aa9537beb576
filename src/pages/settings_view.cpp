/*
 * Turns the snapshot's cluster settings into read-only cards, one per section. It renders them
 * either as the whole settings view or as the replaceable #r-settings region. BuildSettings
 * flattens each item into a SettingRow with a label, an on/off state and a joined parameter text.
 * Through tOr, any identifier without a translation falls back to the text the cluster sent.
 * RenderViewSettings wraps RenderRSettings in the page head, and SettingsPatches reuses
 * RenderRSettings alone so that a refresh replaces only the region.
 */
#include "pages/settings_view.h"

#include <utility>

#include "app/snapshot.h"
#include "model/cluster_settings.h"
#include "pages/unavailable.h"
#include "pages/widgets.h"

namespace tarvolin::pages {
namespace {

constexpr std::string_view kView = "settings";
constexpr std::string_view kRegion = "r-settings";
// Between two parameters of one setting: space, middle dot, space.
constexpr std::string_view kParamSeparator = " \u00b7 ";

void WriteCritBanner(Html& h, std::string_view text) {
  h.Open("div").Class("banner crit").Attr("role", "alert");
  WriteIcon(h, "fa fa-exclamation-triangle");
  h.Open("span").Text(text).Close();
  h.Close();
}

// Key and value get separate translation lookups. The value is looked up only when the parameter's
// Translate flag is set; otherwise it is shown as sent.
std::string ParamText(const Ctx& ctx, const model::SettingParam& p) {
  std::string text = tOr(ctx, "settings.p." + p.Key, p.Key);
  text += ' ';
  text += p.Translate ? tOr(ctx, "settings.v." + p.Value, p.Value) : p.Value;
  return text;
}

SettingRow RowOf(const Ctx& ctx, const model::SettingItem& item) {
  SettingRow row;
  row.Label = tOr(ctx, "settings." + item.ID, item.ID);
  // An item with no Enabled value leaves State empty, so WriteRow draws no badge for it.
  if (item.Enabled) row.State = *item.Enabled ? kSettingOn : kSettingOff;
  for (const model::SettingParam& p : item.Params) {
    // The separator goes only between parameters: two give "k1 v1 · k2 v2", and one gives no
    // separator.
    if (!row.Text.empty()) row.Text += kParamSeparator;
    row.Text += ParamText(ctx, p);
  }
  return row;
}

void WriteRow(Html& h, const Ctx& ctx, const SettingRow& row) {
  h.Open("div").Class("set-row");
  h.Open("div").Class("set-label").Text(row.Label).Close();
  h.Open("div").Class("set-value");
  if (row.State == kSettingOn) {
    h.Open("span").Class("badge st-up").Text(ctx.T.T("settings.on")).Close();
  } else if (row.State == kSettingOff) {
    h.Open("span").Class("badge plain set-off").Text(ctx.T.T("settings.off")).Close();
  }
  if (!row.Text.empty()) h.Open("span").Text(row.Text).Close();
  h.Close().Close();
}

}  // namespace

std::string tOr(const Ctx& ctx, std::string_view key, std::string_view raw) {
  return ctx.T.Has(key) ? ctx.T.T(key) : std::string(raw);
}

SettingsVM BuildSettings(const Ctx& ctx) {
  const app::Snapshot& s = *ctx.S;
  SettingsVM vm;
  vm.C = ctx;
  vm.Err = ctx.ErrText(s.SettingsErr);
  vm.Fresh = s.SettingsFresh;
  vm.HasData = s.HasSettings;
  // Unavailable is set from the feature check regardless of HasData; the view tests it before
  // drawing anything else.
  vm.Unavailable = !s.Available(kView);
  for (const model::SettingsSection& section : s.ClusterSettings->Sections) {
    SettingsSectionVM out;
    out.Title = tOr(ctx, "settings.section." + section.ID, section.ID);
    out.Rows.reserve(section.Items.size());
    // Sections and their rows keep the order the cluster sent.
    for (const model::SettingItem& item : section.Items) out.Rows.push_back(RowOf(ctx, item));
    vm.Sections.push_back(std::move(out));
  }
  return vm;
}

Result<Trusted> RenderRSettings(const SettingsVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  // The error banner is written before the loading check, so an error that occurs before the first
  // read still shows above the loading card.
  if (!vm.Err.empty()) WriteCritBanner(h, vm.Err);
  if (!vm.HasData) {
    h.Open("div").Class("card muted").Text(ctx.T.T("settings.loading")).Close();
    return std::move(h).Finish();
  }
  // The class string is computed once from the freshness and shared by every card, so all sections
  // show the same staleness.
  const std::string cardClass = Classes("card settings", vm.Fresh);
  for (const SettingsSectionVM& section : vm.Sections) {
    h.Open("div").Class(cardClass);
    h.Open("h3").Text(section.Title).Close();
    for (const SettingRow& row : section.Rows) WriteRow(h, ctx, row);
    h.Close();
  }
  return std::move(h).Finish();
}

Result<Trusted> RenderViewSettings(const SettingsVM& vm) {
  const Ctx& ctx = vm.C;
  Html h;
  h.Open("div").Class("page-head");
  h.Open("h1");
  WriteIcon(h, "fa fa-sliders-h");
  h.Text(ctx.T.T("nav.settings")).Close();
  h.Open("div").Class("right muted");
  WriteIcon(h, "fa fa-lock");
  h.Open("span").Text(ctx.T.T("settings.readonly")).Close();
  h.Close().Close();
  // When the feature is unavailable the region is never written, so no #r-settings element exists.
  if (vm.Unavailable) {
    WriteUnavailable(h, ctx);
    return std::move(h).Finish();
  }
  Result<Trusted> region = RenderRSettings(vm);
  if (!region) return Fail(std::move(region).error());
  h.Open("div").Attr("id", kRegion).Raw(*region).Close();
  return std::move(h).Finish();
}

Result<Trusted> RenderSettingsContent(const Ctx& ctx) {
  return RenderViewSettings(BuildSettings(ctx));
}

Result<std::vector<Patch>> SettingsPatches(std::string_view view, const Ctx& ctx) {
  PatchList list;
  // Another view or a locked console gives an empty list, not an error.
  if (view != kView || ctx.S->Locked) return std::move(list).Finish();
  const SettingsVM vm = BuildSettings(ctx);
  // Patches only when the feature is offered, which matches RenderViewSettings omitting the region
  // otherwise.
  if (!vm.Unavailable) list.Replace(kRegion, RenderRSettings(vm));
  return std::move(list).Finish();
}

}  // namespace tarvolin::pages
