/*
 * Implements Ctx's display helpers and its construction. Each figure helper turns an absent
 * optional into na(), the translated "na" text with NA set, and a present one into the formatter's
 * text with NA clear. ErrText sends classified cluster errors through the translated template and
 * keeps other errors' own messages. NewCtx takes the language and the instant from the snapshot
 * and then moves the shared pointer into S.
 */
#include "pages/ctx.h"

#include <cmath>
#include <utility>

#include "app/snapshot.h"

namespace tarvolin::pages {

Val Ctx::na() const { return Val{T.T(kNAKey), true}; }

Val Ctx::rate(std::optional<double> perSecond) const {
  return perSecond ? Val{F.Rate(*perSecond), false} : na();
}

Val Ctx::bytes(std::optional<int64_t> bytes) const {
  return bytes ? Val{F.Bytes(static_cast<double>(*bytes)), false} : na();
}

Val Ctx::int64v(std::optional<int64_t> n) const { return n ? Val{F.Int(*n), false} : na(); }

Val Ctx::floatInt(std::optional<double> x) const {
  if (!x) return na();
  // Adding 0.5 and truncating rounds halves upward only for positive values; negative ones move
  // toward zero, so -2.5 gives -2 and -0.7 gives 0.
  const double shifted = std::trunc(*x + 0.5);
  // Outside the integer range (or not a number) the conversion would be
  // undefined; such a figure has no integer text.
  if (!(std::fabs(shifted) < 0x1p63)) return Val{std::string(kDash), false};
  return Val{F.Int(static_cast<int64_t>(shifted)), false};
}

Val Ctx::pct(std::optional<double> percent) const {
  return percent ? Val{F.Pct(*percent), false} : na();
}

Val Ctx::ms(std::optional<double> ms) const { return ms ? Val{F.Ms(*ms), false} : na(); }

std::string Ctx::ErrText(const std::optional<Error>& err) const {
  return err ? ErrText(*err) : std::string();
}

std::string Ctx::ErrText(const Error& err) const {
  if (const auto classified = AsClassified(err)) {
    // A classified error with an empty What fills the template with the literal "request".
    return T.Tf(kErrTemplateKey, "what", classified->What.empty() ? "request" : classified->What,
                "target", classified->Target, "cause", classified->Cause);
  }
  return err.message();
}

Ctx NewCtx(app::Snapshot snapshot) {
  return NewCtx(std::make_shared<const app::Snapshot>(std::move(snapshot)));
}

Ctx NewCtx(std::shared_ptr<const app::Snapshot> snapshot) {
  const std::string& lang = snapshot->Settings.Language;
  // lang, Now and the language of T and F are read through snapshot before the next line moves it
  // into S; after that move the local pointer is empty.
  Ctx ctx{nullptr, i18n::New(lang), Formatter{lang}, snapshot->Now};
  ctx.S = std::move(snapshot);
  return ctx;
}

}  // namespace tarvolin::pages
