/*
 * Writes the feature-unavailable notice: a warning status banner with an icon hidden from screen
 * readers and the translated kUnavailableKey text, either on its own or into an open writer.
 */
#include "pages/unavailable.h"

namespace tarvolin::pages {

void WriteUnavailable(Html& h, const Ctx& ctx) {
  h.Open("div").Class("banner warn").Attr("role", "status");
  h.Open("i").Class("fa fa-info-circle").Attr("aria-hidden", "true").Close();
  h.Open("span").Text(ctx.T.T(kUnavailableKey)).Close();
  h.Close();
}

Result<Trusted> RenderUnavailable(const Ctx& ctx) {
  Html h;
  WriteUnavailable(h, ctx);
  return std::move(h).Finish();
}

}  // namespace tarvolin::pages
