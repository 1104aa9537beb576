// The diagnostics view: the connection, the certificate, the cluster's
// identity and versions, timings, when each data source last refreshed, and
// the console's version and folders, as one key/value list. RenderView draws
// it for "diagnostics"; the summary patches refresh its #r-diag region with
// RenderRDiag(BuildDiagnostics(ctx)).
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "pages/ctx.h"
#include "pages/markup.h"

namespace tarvolin::pages {

struct KV {
  std::string Key;    // a translation key; the list shows its translation
  std::string Value;
  std::string Class;  // style class of the value; may be empty

  bool operator==(const KV&) const = default;
};

struct DiagVM {
  Ctx C;
  std::vector<KV> Lines;
  std::string LogDir;
};

DiagVM BuildDiagnostics(const Ctx& ctx);

// The view: page head with the button that opens the log folder, then the
// #r-diag region.
Result<Trusted> RenderViewDiagnostics(const DiagVM& vm);
// Inner markup of #r-diag.
Result<Trusted> RenderRDiag(const DiagVM& vm);

// BuildDiagnostics and RenderViewDiagnostics: the content area for
// "diagnostics".
Result<Trusted> RenderDiagnosticsContent(const Ctx& ctx);

}  // namespace tarvolin::pages
