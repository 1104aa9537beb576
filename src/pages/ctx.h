// The render context: everything one render of a view reads — the snapshot
// of the application state, the translator and formatter of the operator's
// language, and the snapshot's instant. Built once per render, copied into
// every view model as its field C, never modified.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "i18n/translator.h"
#include "pages/formatter.h"
#include "pages/val.h"

namespace tarvolin::app {
struct Snapshot;
}

namespace tarvolin::pages {

class RenderMemo;

// Translation key of the "not available" text.
inline constexpr std::string_view kNAKey = "na";
// Translation key of the text of a failed cluster call.
inline constexpr std::string_view kErrTemplateKey = "err.template";

struct Ctx {
  // The snapshot is immutable and shared by the copies of one render's Ctx,
  // so that copying a Ctx into each view model costs nothing.
  std::shared_ptr<const app::Snapshot> S;
  i18n::Translator T;
  Formatter F;
  TimePoint Now{};  // the snapshot's instant; ages are computed against it
  // What the views drew last (render_memo.h), or none: everything is drawn.
  RenderMemo* Memo = nullptr;

  // The "not available" value: Text is the translation of "na", NA set.
  Val na() const;

  // Display values of optional wire figures: the formatted text when
  // present, na() when absent.
  Val rate(std::optional<double> perSecond) const;
  Val bytes(std::optional<int64_t> bytes) const;
  Val int64v(std::optional<int64_t> n) const;
  // Int of the value plus 0.5, truncated toward zero: 2.5 gives 3, 2.49 gives 2.
  Val floatInt(std::optional<double> x) const;
  Val pct(std::optional<double> percent) const;
  Val ms(std::optional<double> ms) const;

  // Operator text of an error: a failed cluster call reads through the
  // translated "err.template" ("{what} failed on {target}: {cause}"); any
  // other error keeps its own message. No error gives an empty text.
  std::string ErrText(const std::optional<Error>& err) const;
  std::string ErrText(const Error& err) const;
};

// The context for rendering `snapshot`: T and F speak the language of its
// console settings, Now is its instant. The controller makes one per render.
Ctx NewCtx(app::Snapshot snapshot);
Ctx NewCtx(std::shared_ptr<const app::Snapshot> snapshot);

}  // namespace tarvolin::pages
