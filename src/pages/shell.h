// The whole page: the fixed frame of the window (title bar with search and
// language, command bar with the connection badge, clusters button, refresh
// controls and KPI strip, navigation, content area, status bar) around the
// current view, with the built-in styles and page script inline. Rendered on
// every full page load; afterwards the controller only patches its regions.
// A locked console (no usable profile) drops the search box and the refresh
// controls and shows the import view.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "pages/chrome.h"
#include "pages/ctx.h"
#include "pages/markup.h"
#include "pages/nav.h"
#include "pages/render_view.h"

namespace tarvolin::pages {

// The page allows nothing but its own inline styles and script, and fonts and
// images from data URLs. connect-src 'self' lets the page served over
// loopback HTTP (browser mode) reach its own calls and push stream; a
// document set from a string in the desktop window has no origin, so there
// it grants nothing.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
    "font-src data:; img-src data:; connect-src 'self'";

// The refresh interval choices of the command bar, in seconds.
inline constexpr std::array<int, 5> kRefreshChoices = {2, 5, 10, 30, 60};

struct LangOption {
  std::string Code;   // the settings code, "po"
  std::string Label;  // the menu label, "PT"
  bool Selected = false;

  bool operator==(const LangOption&) const = default;
};

struct Choice {
  int Value = 0;  // seconds
  bool Selected = false;

  bool operator==(const Choice&) const = default;
};

// Data of the page. The style sheets and the page script are the built-in
// ones; the writer inserts them itself (Html::InlineStyles, InlineScript).
struct ShellVM {
  Ctx C;
  std::string Lang;  // the document's language attribute, "pt-BR"
  std::vector<LangOption> Langs;
  bool Locked = false;
  std::vector<NavItem> Nav;
  ConnVM Conn;
  StatusVM Status;
  KPIVM KPI;
  std::vector<Choice> Refresh;
  std::string Search;  // the operator's search text
  Trusted Content;     // the current view's markup
};

ShellVM BuildShell(const Ctx& ctx, Trusted content);

// The complete document for `vm`.
Result<Trusted> RenderShellPage(const ShellVM& vm);

// Renders `view` (RenderView) and the page around it. `journal` is read by
// the action log view only.
Result<Trusted> RenderShell(View view, const ActionJournal& journal, const Ctx& ctx);

}  // namespace tarvolin::pages
