// The commands that edit the cluster's distribution rules and the Kerberos
// recheck. Dialogs answer with their markup; every change to the cluster runs
// in a background task that reports through toasts. The table itself is
// redrawn only by the poll that every change kicks: a render here would use
// the rules from before the change and could land after the poll's own.
#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/event.h"
#include "app/snapshot.h"
#include "client/checks.h"
#include "model/distribution.h"
#include "pages/ctx.h"
#include "pages/distribution_view.h"
#include "pages/kerberos.h"
#include "pages/patch.h"
#include "pages/rule_dialogs.h"
#include "ui/controller.h"
#include "ui/host.h"
#include "ui/reply.h"
#include "ui/text_units.h"

namespace tarvolin::ui {
namespace {

// Longest sources text a form may send: 1024 sources of a long IPv6 range.
constexpr size_t kMaxSourcesText = 67584;

struct RuleInput {
  model::DistRuleInput input;
  std::string message;  // the translated refusal; empty when the form is fine
};

// Checks the form as the cluster would and builds the rule to send.
RuleInput ruleInput(const i18n::Translator& t, const model::RuleForm& form) {
  // The limit counts characters, not bytes, and a too-long text is refused before it is split.
  if (Characters(form.Sources) > kMaxSourcesText) return {{}, t.T("dist.err_sources")};
  std::vector<std::string> lines;
  std::string line;
  // Splits on newlines and drops every carriage return, so CRLF text gives the same lines. A
  // trailing newline leaves a last empty line: "a\r\nb\n" gives "a", "b" and "".
  for (char c : form.Sources) {
    if (c == '\r') continue;
    if (c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line += c;
    }
  }
  lines.push_back(std::move(line));
  tarvolin::Result<model::DistRuleInput> in =
      client::ValidateRule(form.Name, form.Enabled, lines, form.NodeIDs, form.SortOrder);
  // The refusal text is the translation of "dist.err_" followed by the validation error's message.
  if (!in) return {{}, t.T("dist.err_" + in.error().message())};
  return {std::move(*in), {}};
}

}  // namespace

Result Controller::NewRule() {
  pages::Ctx c = ctx();
  if (!distReady(*c.S)) return fail(c.T.T("dist.err_not_ready"));
  // Id 0 asks for the empty form of a new rule. A missing form is logged and answered with
  // kInternalError, while EditRule answers a missing rule with kInvalidArgument.
  tarvolin::Result<pages::RuleDialog> form = pages::RenderRuleForm(0, c);
  if (!form || !form->Found) {
    logErr("render rule form", form ? Error("no form for a new rule") : form.error());
    return fail(kInternalError);
  }
  return ok({{"html", form->HTML.str()}});
}

Result Controller::EditRule(int64_t ruleID) {
  pages::Ctx c = ctx();
  // Ids below 1 are refused, so an edit can never fall through to the new-rule form that id 0
  // renders.
  if (ruleID <= 0 || !distReady(*c.S)) return fail(kInvalidArgument);
  tarvolin::Result<pages::RuleDialog> form = pages::RenderRuleForm(ruleID, c);
  if (!form || !form->Found) return fail(kInvalidArgument);
  return ok({{"html", form->HTML.str()}});
}

Result Controller::AskDeleteRule(int64_t ruleID) {
  pages::Ctx c = ctx();
  if (ruleID <= 0 || !distReady(*c.S)) return fail(kInvalidArgument);
  tarvolin::Result<pages::RuleDialog> dialog = pages::RenderRuleDelete(ruleID, c);
  if (!dialog || !dialog->Found) return fail(kInvalidArgument);
  return ok({{"html", dialog->HTML.str()}});
}

Result Controller::AskApplyRules() {
  pages::Ctx c = ctx();
  if (!distReady(*c.S)) return fail(c.T.T("dist.err_not_ready"));
  tarvolin::Result<pages::Trusted> dialog = pages::RenderApplyConfirm(c);
  if (!dialog) {
    logErr("render apply confirm", dialog.error());
    return fail(kInternalError);
  }
  return ok({{"html", dialog->str()}});
}

Result Controller::SaveRule(int64_t ruleID, const model::RuleForm& form) {
  pages::Ctx c = ctx();
  // Id 0 saves a new rule, so only negative ids are refused. The form is checked here, before any
  // background work, so a bad form is answered at once with its translated message.
  if (ruleID < 0 || !distReady(*c.S)) return fail(kInvalidArgument);
  RuleInput in = ruleInput(c.T, form);
  if (!in.message.empty()) return fail(in.message);
  // The rule input is moved into the task. The call answers pending at once, and the result
  // arrives later as a toast, a form patch or a closed dialog.
  bool started = background([this, ruleID, input = std::move(in.input)] {
    tarvolin::Result<int64_t> saved = app_.SaveRule(ruleID, input);
    pages::Ctx after = ctx();
    if (!saved) {
      std::string e = after.ErrText(saved.error());
      // In the form while it is open; as a notice once it is closed.
      pushPatches(std::vector<pages::Patch>{pages::RuleFormErrorPatch(e)});
      toast(kLevelError, after.T.Tf("toast.error", "error", e), "#rf-error");
      return;
    }
    // The dialog is closed only after a successful save, so a failed one leaves the form open with
    // its error.
    evalCall("__modal", "");
    toast(kLevelOK, after.T.Tf("dist.saved", "name", input.Name));
  });
  if (!started) return fail(kInternalError);
  return ok({{"pending", true}});
}

// Shared by delete, move and toggle: op runs in the background and its result becomes one toast,
// either the translated success key or the translated error. The key is copied into a std::string
// because the task runs after the caller's view is gone.
Result Controller::distOp(std::string_view successKey, std::function<tarvolin::Result<void>()> op) {
  bool started = background([this, key = std::string(successKey), op = std::move(op)] {
    tarvolin::Result<void> r = op();
    pages::Ctx c = ctx();
    if (!r) {
      toast(kLevelError, c.T.Tf("toast.error", "error", c.ErrText(r.error())));
      return;
    }
    toast(kLevelOK, c.T.T(key));
  });
  if (!started) return fail(kInternalError);
  return ok({{"pending", true}});
}

Result Controller::DeleteRule(int64_t ruleID) {
  if (ruleID <= 0 || !distReady(app_.Snapshot())) return fail(kInvalidArgument);
  return distOp("dist.deleted", [this, ruleID] { return app_.DeleteRule(ruleID); });
}

Result Controller::MoveRule(int64_t ruleID, std::string_view direction) {
  // Only the exact strings "up" and "down" are accepted, and any other text, including other
  // letter case, is refused.
  if (ruleID <= 0 || (direction != "up" && direction != "down") || !distReady(app_.Snapshot())) {
    return fail(kInvalidArgument);
  }
  bool up = direction == "up";
  return distOp("dist.moved", [this, ruleID, up] { return app_.MoveRule(ruleID, up); });
}

Result Controller::ToggleRule(int64_t ruleID) {
  pages::Ctx c = ctx();
  if (ruleID <= 0 || !distReady(*c.S)) return fail(kInvalidArgument);
  const std::vector<model::DistRule>& rules = c.S->Distribution->Rules;
  // The rule is looked up in the current snapshot, and an id that is no longer in it is refused.
  auto rule = std::ranges::find_if(rules, [&](const model::DistRule& r) { return r.ID == ruleID; });
  if (rule == rules.end()) return fail(kInvalidArgument);
  // The whole rule is resent with only Enabled flipped, so the name, sources, nodes and order come
  // from the snapshot as they stand.
  model::DistRuleInput input{rule->Name, !rule->Enabled, rule->Sources, rule->NodeIDs,
                             rule->SortOrder};
  // The message names the new state: turning off an enabled rule reports dist.disabled_ok.
  std::string_view key = rule->Enabled ? "dist.disabled_ok" : "dist.enabled_ok";
  return distOp(key, [this, ruleID, input = std::move(input)]() -> tarvolin::Result<void> {
    tarvolin::Result<int64_t> saved = app_.SaveRule(ruleID, input);
    // Only the error is kept, and the saved id is dropped, since distOp expects a Result<void>.
    if (!saved) return std::unexpected(saved.error());
    return {};
  });
}

Result Controller::ApplyRules() {
  pages::Ctx c = ctx();
  if (!distReady(*c.S)) return fail(c.T.T("dist.err_not_ready"));
  bool started = background([this] {
    // There are three outcomes: a failure gives an error toast, a changed cluster gives
    // dist.applied, and a cluster with nothing to change gives an info toast with dist.unchanged.
    tarvolin::Result<model::ApplyResult> r = app_.ApplyDistribution();
    pages::Ctx after = ctx();
    if (!r) {
      toast(kLevelError, after.T.Tf("toast.error", "error", after.ErrText(r.error())));
    } else if (r->Changed) {
      toast(kLevelOK, after.T.T("dist.applied"));
    } else {
      toast(kLevelInfo, after.T.T("dist.unchanged"));
    }
  });
  if (!started) return fail(kInternalError);
  return ok({{"pending", true}});
}

Result Controller::RecheckKerberos() {
  // krbBusy_ lets only one recheck run at a time, and a call made while one runs answers pending
  // without starting another.
  bool expected = false;
  if (!krbBusy_.compare_exchange_strong(expected, true)) return ok({{"pending", true}});
  bool started = background([this] {
    tarvolin::Result<model::KerberosRecheck> r = app_.RecheckKerberos();
    pages::Ctx c = ctx();
    if (!r) {
      toast(kLevelError, c.T.Tf("toast.error", "error", c.ErrText(r.error())));
    } else {
      pages::KerberosNotice notice = pages::KerberosRecheckMessage(c.T, *r);
      toast(notice.Level, notice.Text);
    }
    // Cleared on both branches, so that the next call can start a new recheck.
    krbBusy_.store(false);
  });
  if (!started) {
    // The task never started, so the flag is reset here. Otherwise it would stay set and every
    // later call would only answer pending.
    krbBusy_.store(false);
    return fail(kInternalError);
  }
  return ok({{"pending", true}});
}

}  // namespace tarvolin::ui
