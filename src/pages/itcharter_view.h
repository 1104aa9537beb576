// The IT charter view: which users accepted which IT charter and when, one
// card per charter above the list of acceptances, with a filter the page
// applies itself (hcITFilter reads the rows' data-f keys in #itc-body, the
// text of #itc-filter, and writes the count still shown into #itc-shown;
// the page applies it again after every patch). Read-only. RenderView draws
// it for "itcharter"; ITCharterPatches refreshes its region.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "live/observation.h"
#include "pages/ctx.h"
#include "pages/markup.h"
#include "pages/patch.h"

namespace tarvolin::pages {

struct ITCharterCardVM {
  int64_t ID = 0;
  std::string Title;     // "Deleted charter #ID" for a charter without a title
  bool Enabled = false;
  bool Deleted = false;  // the charter has no title any more
  std::string Sessions;      // its acceptance count, formatted
  int64_t SessionCount = 0;  // the same count, which picks the plural form of its label

  bool operator==(const ITCharterCardVM&) const = default;
};

struct ITCharterRowVM {
  std::string User;
  std::string Charter;  // the charter's card title, or "#ID" when it is not listed
  std::string When;     // empty when Unknown
  std::string Age;      // "{age} ago"; empty when Unknown or dated in the future
  std::string Filter;   // lower-case "user charter", what the page filter matches
  bool Unknown = false;  // the acceptance has no date
  bool Deleted = false;  // the charter is deleted or not listed

  bool operator==(const ITCharterRowVM&) const = default;
};

struct ITCharterVM {
  Ctx C;
  live::Freshness Fresh = live::kUnknown;
  std::string Err;           // operator text of the last error
  bool HasData = false;      // the page was read at least once
  bool Unavailable = false;  // the cluster does not offer the "itcharter" feature
  bool Disabled = false;     // the IT charter is not enabled on the cluster
  int64_t TotalCount = 0;    // all acceptances
  int64_t ShownCount = 0;    // acceptances received
  std::string Total;         // TotalCount, formatted
  std::string Shown;         // ShownCount, formatted
  bool Truncated = false;    // the cluster sent only part of them
  std::vector<ITCharterCardVM> Charters;
  std::vector<ITCharterRowVM> Rows;
};

ITCharterVM BuildITCharter(const Ctx& ctx);

// The view: page head, explanation, then the unavailable notice or the
// filter field and the #r-itcharter region.
Result<Trusted> RenderViewITCharter(const ITCharterVM& vm);
// Inner markup of #r-itcharter.
Result<Trusted> RenderRITCharter(const ITCharterVM& vm);

// BuildITCharter and RenderViewITCharter: the content area for "itcharter".
Result<Trusted> RenderITCharterContent(const Ctx& ctx);

// The #r-itcharter patch while the IT charter view is shown on an unlocked
// console that offers it; no patches otherwise.
Result<std::vector<Patch>> ITCharterPatches(std::string_view view, const Ctx& ctx);

}  // namespace tarvolin::pages
