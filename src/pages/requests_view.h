// The requests view: the live stream of request lines the proxy nodes served,
// newest first, with the operator's filters, a pause switch and a table of at
// most 5000 rows that grows at the top as lines arrive. The controller renders
// it on navigation (RenderRequestsContent) and asks RequestPatches on every
// "requests" event.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "live/observation.h"
#include "model/requests.h"
#include "pages/ctx.h"
#include "pages/markup.h"
#include "pages/patch.h"

namespace tarvolin::pages {

inline constexpr std::string_view kRequestsView = "requests";
// The most rows the page keeps in the requests table.
inline constexpr int kRequestRowsMax = 5000;

struct ReqRow {
  std::string Time{};  // ClockMs of the line's time
  std::string Node{};
  std::string Client{};
  std::string User{};  // "—" when the line has none
  std::string Method{};
  std::string Site{};
  std::string Size{};      // a byte size, "1.5 KB"
  std::string Duration{};  // grouped milliseconds, "1,234 ms"
  int Status = 0;
  std::string StatusClass{};  // "st-down" from 500, "st-draining" from 400, else "st-up"

  bool operator==(const ReqRow&) const = default;
};

struct RequestsVM {
  Ctx C{};
  live::Freshness Fresh = live::kUnknown;  // of the stream
  std::string Err{};  // operator text of the stream's last error; empty when none
  bool Paused = false;
  bool Sampled = false;  // lines were skipped since the filters last changed
  model::RequestFilters Filters{};
  std::vector<ReqRow> Rows{};  // the stream's lines, newest batch first
  int64_t Count = 0;         // lines the stream holds
  int Max = kRequestRowsMax;
  bool Unavailable = false;  // the cluster does not offer the requests feature
};

// Badge class of an HTTP status.
std::string_view RequestStatusClass(int status);

ReqRow BuildReqRow(const Ctx& ctx, const model::RequestLine& line);
RequestsVM BuildRequests(const Ctx& ctx);

// The whole view: page head, then either the "unavailable" notice or the
// filter bar with the pause button, the state region #r-reqstate and the
// table whose body #req-body holds the rows. The filter inputs f-node,
// f-client, f-user, f-site and f-status and the button #pausebtn with
// data-paused are what the page's hcFilters, hcClearFilters and hcPause read.
Result<Trusted> RenderViewRequests(const RequestsVM& vm);
// Inner markup of #r-reqstate: the interrupted or waiting banner (while the
// stream's freshness is unknown), the paused and sampled banners, the count.
Result<Trusted> RenderRReqstate(const RequestsVM& vm);
// Table rows, one per ReqRow, in the order given.
Result<Trusted> RenderReqrows(std::span<const ReqRow> rows);

// Patches for a "requests" event: always #r-reqstate; then, without a list
// of new lines (a reset), #req-body replaced by every row; with new lines,
// only their rows prepended to #req-body with a cap of 5000 rows, which the
// page enforces by dropping rows from the bottom; with an empty list nothing
// more. None when `view` is not "requests" or the console is locked.
Result<std::vector<Patch>> RequestPatches(
    std::string_view view, const Ctx& ctx,
    const std::optional<std::vector<model::RequestLine>>& newLines);

// BuildRequests and RenderViewRequests: the content area of the view.
Result<Trusted> RenderRequestsContent(const Ctx& ctx);

}  // namespace tarvolin::pages
