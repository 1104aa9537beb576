/*
 * Builds and renders the left navigation list, always in the fixed kNavViews order. BuildNav turns
 * the snapshot's shown views into items, RenderNav writes those items as links, and NavPatch
 * chains the two into one replace patch of #nav. NavSignature walks the same order, so its string
 * changes only when the set of shown views changes.
 */
#include "pages/nav.h"

#include "app/snapshot.h"

namespace tarvolin::pages {
namespace {

// BuildNav skips this id, but NavSignature does not, so a shown "profiles" view counts only toward
// the signature.
constexpr std::string_view kProfiles = "profiles";

}  // namespace

bool IsViewID(std::string_view id) {
  for (const NavView& v : kNavViews) {
    if (v.id == id) return true;
  }
  return false;
}

std::vector<NavItem> BuildNav(const Ctx& ctx) {
  const app::Snapshot& s = *ctx.S;
  std::vector<NavItem> items;
  items.reserve(kNavViews.size());
  for (const NavView& v : kNavViews) {
    // A hidden view is dropped entirely. A view that is shown but unavailable stays in the list
    // with Available false.
    if (v.id == kProfiles || !s.Shown(v.id)) continue;
    items.push_back(NavItem{
        .ID = std::string(v.id),
        .Label = ctx.T.T("nav." + std::string(v.id)),
        .Icon = std::string(v.icon),
        .Active = v.id == s.View,
        .Available = s.Available(v.id),
    });
  }
  return items;
}

std::string NavSignature(const app::Snapshot& snapshot) {
  std::string sig;
  for (const NavView& v : kNavViews) {
    if (!snapshot.Shown(v.id)) continue;
    // Every id is followed by a comma, so different id sets can never join into the same string.
    sig += v.id;
    sig += ',';
  }
  return sig;
}

Result<Trusted> RenderNav(const NavVM& vm) {
  Html h;
  h.Open("div").Class("nav-head").Text(vm.C.T.T("nav.head")).Close();
  if (vm.Locked) {
    // No id and no action: the page's navigation mark never moves off it.
    h.Open("a").Class("active").Attr("aria-current", "page");
    h.Open("i").Class("fa fa-key").Attr("aria-hidden", "true").Close();
    h.Text(vm.C.T.T("nav.import")).Close();
    return std::move(h).Finish();
  }
  for (const NavItem& item : vm.Nav) {
    std::string classes;
    if (item.Active) classes = "active";
    // Both flags can hold together, which gives the class "active unavailable".
    if (!item.Available) classes += classes.empty() ? "unavailable" : " unavailable";
    h.Open("a").Attr("id", "nav-" + item.ID);
    if (!classes.empty()) h.Class(classes);
    // tabindex makes the link reachable by keyboard; Enter acts as a click.
    h.Attr("tabindex", 0).Act("hcNav").Data("view", item.ID);
    h.Open("i").Class("fa " + item.Icon).Attr("aria-hidden", "true").Close();
    h.Text(item.Label).Close();
  }
  return std::move(h).Finish();
}

Result<std::vector<Patch>> NavPatch(const Ctx& ctx) {
  PatchList list;
  list.Replace("nav", RenderNav(NavVM{ctx, ctx.S->Locked, BuildNav(ctx)}));
  return std::move(list).Finish();
}

}  // namespace tarvolin::pages
