// The node action confirmation dialog, shown before any node action is sent:
// the plain form names the node, its state, its users and the consequence;
// the cluster-stop form asks once more when no node would serve afterwards.
// Also the operator message that ends the outcome toast of leaving Active
// Directory emergency mode. Used by the controller's PrepareAction and by its
// handler of the action manager's updates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "actions/types.h"
#include "base/error.h"
#include "i18n/translator.h"
#include "pages/ctx.h"
#include "pages/markup.h"
#include "pages/val.h"

namespace tarvolin::pages {

struct ConfirmVM {
  Ctx C;
  int64_t NodeID = 0;
  std::string Node{};         // the node name
  std::string Address{};      // "address:port"
  std::string State{};        // the translated state
  std::string StateClass{};   // its badge class
  Val Users{};                // "na" when unknown
  std::string Action{};       // "drain", "enable", ...
  std::string ActionLabel{};  // translation of "action." + Action
  std::string Consequence{};  // translation of "consequence." + Action
  bool ClusterStop = false;   // the cluster-stop form is wanted
  bool StateChanged = false;  // the node changed since the operator last saw it
  std::string ExpectedState{};  // the prompt's state as seen, sent back on confirming
};

ConfirmVM BuildConfirm(bool clusterStop, const Ctx& ctx, const actions::Prompt& prompt);

// Block "confirm": the modal backdrop with the dialog in the form vm names.
Result<Trusted> RenderConfirm(const ConfirmVM& vm);
// BuildConfirm then the block.
Result<Trusted> RenderConfirm(const Ctx& ctx, const actions::Prompt& prompt, bool clusterStop);

// The extra message of a "leave_ad_emergency" outcome: the "adleave.unconfirmed"
// text for "unconfirmed", else the "adleave.err.<code>" text of the cluster's
// error code when such a key exists; empty otherwise and for other actions.
std::string ADActionMessage(const i18n::Translator& t, std::string_view action,
                            std::string_view outcome, const std::optional<Error>& err);

}  // namespace tarvolin::pages
