/*
 * Builds and renders the full HTML document around the current view. BuildShell gathers the
 * language and refresh choices and the chrome's view models (navigation, connection, status, KPI)
 * from the snapshot. RenderShellPage renders each chrome part first and stops at the first
 * failure. It then writes the head with its security policy, the app shell with its patchable
 * regions, the empty modal, toast and tooltip containers, and the inline script. The lock flag
 * removes the search box and the refresh controls.
 */
#include "pages/shell.h"

#include <utility>

#include "app/snapshot.h"
#include "i18n/translator.h"
#include "pages/widgets.h"

namespace tarvolin::pages {
namespace {

constexpr std::string_view kPageTitle = "Tarvolin Console";
constexpr int kSearchMaxLength = 128;

// The search box and its hcSearch action exist only while unlocked. The language selector is
// always written, so a locked console can still switch language.
void WriteTitleBar(Html& h, const ShellVM& vm) {
  const i18n::Translator& t = vm.C.T;
  h.Open("header").Class("titlebar");
  h.Open("span").Class("brand");
  WriteIcon(h, "fa fa-network-wired");
  h.Text(t.T("app.title")).Close();
  if (!vm.Locked) {
    h.Open("input").Attr("id", "search").Attr("type", "search");
    h.Attr("maxlength", kSearchMaxLength).Attr("placeholder", t.T("search.placeholder"));
    h.Attr("value", vm.Search).Attr("autocomplete", "off").Attr("spellcheck", "false");
    h.Act("hcSearch");
  }
  h.Open("select").Attr("id", "lang").Attr("title", t.T("lang.title")).Act("hcSetLanguage");
  for (const LangOption& lang : vm.Langs) {
    h.Open("option").Attr("value", lang.Code);
    if (lang.Selected) h.Flag("selected");
    h.Text(lang.Label).Close();
  }
  h.Close();  // select
  h.Close();  // header
}

// conn and kpi arrive already rendered and fill the #conn and #kpi regions.
void WriteCommandBar(Html& h, const ShellVM& vm, const Trusted& conn, const Trusted& kpi) {
  const i18n::Translator& t = vm.C.T;
  h.Open("div").Class("cmdbar");
  h.Open("div").Attr("id", "conn").Raw(conn).Close();
  // The clusters button stays even when locked and navigates to the profiles view.
  h.Open("button").Attr("type", "button").Class("btn").Attr("title", t.T("cmd.clusters_title"));
  h.Act("hcNav").Data("view", "profiles");
  WriteIcon(h, "fa fa-id-card");
  h.Text(t.T("cmd.clusters")).Close();
  if (!vm.Locked) {
    h.Open("button").Attr("type", "button").Class("btn").Act("hcRefreshNow");
    WriteIcon(h, "fa fa-sync-alt");
    h.Text(t.T("cmd.refresh")).Close();
    h.Open("label").Attr("for", "refresh").Class("muted").Text(t.T("cmd.every")).Close();
    h.Open("select").Attr("id", "refresh").Act("hcSetRefresh");
    for (const Choice& c : vm.Refresh) {
      h.Open("option").Attr("value", c.Value);
      if (c.Selected) h.Flag("selected");
      // Option labels are the raw seconds followed by " s" and are not translated.
      h.Text(std::to_string(c.Value) + " s").Close();
    }
    h.Close();  // select
  }
  h.Open("span").Class("spacer").Close();
  h.Open("div").Attr("id", "kpi").Raw(kpi).Close();
  h.Close();  // cmdbar
}

}  // namespace

ShellVM BuildShell(const Ctx& ctx, Trusted content) {
  const app::Snapshot& s = *ctx.S;
  std::vector<LangOption> langs;
  for (const i18n::Language& lang : i18n::Supported) {
    langs.push_back(
        LangOption{std::string(lang.code), std::string(lang.label), lang.code == ctx.T.Lang});
  }
  std::vector<Choice> refresh;
  for (int seconds : kRefreshChoices) {
    // A stored interval that is not among kRefreshChoices leaves every option unselected.
    refresh.push_back(Choice{seconds, seconds == s.Settings.RefreshSeconds});
  }
  return ShellVM{
      .C = ctx,
      .Lang = std::string(i18n::Tag(ctx.T.Lang)),
      .Langs = std::move(langs),
      .Locked = s.Locked,
      .Nav = BuildNav(ctx),
      .Conn = BuildConn(ctx),
      .Status = BuildStatus(ctx),
      .KPI = BuildKPI(ctx),
      .Refresh = std::move(refresh),
      .Search = s.Search,
      .Content = std::move(content),
  };
}

Result<Trusted> RenderShellPage(const ShellVM& vm) {
  // Every chrome part is rendered before any output is written, so a failure returns early without
  // a partial document.
  auto conn = RenderConn(vm.Conn);
  if (!conn) return Fail(std::move(conn.error()));
  auto kpi = RenderKPI(vm.C, vm.KPI);
  if (!kpi) return Fail(std::move(kpi.error()));
  auto nav = RenderNav(NavVM{vm.C, vm.Locked, vm.Nav});
  if (!nav) return Fail(std::move(nav.error()));
  auto status = RenderStatusBar(vm.C, vm.Status);
  if (!status) return Fail(std::move(status.error()));

  Html h;
  h.Doctype();
  h.Open("html").Attr("lang", vm.Lang);
  h.Open("head");
  h.Open("meta").Attr("charset", "utf-8");
  // The policy meta tag precedes the title, styles and script in the head.
  h.Open("meta").Attr("http-equiv", "Content-Security-Policy");
  h.Attr("content", kContentSecurityPolicy);
  h.Open("title").Text(kPageTitle).Close();
  h.InlineStyles();
  h.Close();  // head
  h.Open("body");
  h.Open("div").Class("app-shell");
  WriteTitleBar(h, vm);
  WriteCommandBar(h, vm, *conn, *kpi);
  h.Open("nav").Attr("id", "nav").Raw(*nav).Close();
  h.Open("main").Attr("id", "content").Raw(vm.Content).Close();
  h.Open("footer").Attr("id", "statusbar").Raw(*status).Close();
  h.Close();  // app-shell
  // These containers start empty. The rule dialogs, for example, are rendered into #modals later.
  h.Open("div").Attr("id", "modals").Close();
  h.Open("div").Attr("id", "toasts").Close();
  h.Open("div").Attr("id", "tip").Class("tooltip hidden").Close();
  h.InlineScript();
  h.Close();  // body
  h.Close();  // html
  return std::move(h).Finish();
}

Result<Trusted> RenderShell(View view, const ActionJournal& journal, const Ctx& ctx) {
  // A failure in RenderView is passed through before any chrome is built.
  auto content = RenderView(view, journal, ctx);
  if (!content) return Fail(std::move(content.error()));
  return RenderShellPage(BuildShell(ctx, std::move(*content)));
}

}  // namespace tarvolin::pages
