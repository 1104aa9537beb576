// The controller as the window hosts see it: the bound calls of the page, the
// whole document, and the host to attach. The controller implements Bridge;
// RunWindow and ServeBrowser drive it.
//
// Threading: every Bridge operation runs on one thread at a time, in the
// order the page made its calls. In the desktop window that is the GTK main
// thread; in browser mode it is the server's dispatcher thread, so the
// controller sees a single "UI thread" in both hosts. Host operations may be
// called from any thread (PickFile only from inside Call).
#pragma once

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ui/host.h"

namespace tarvolin::ui {

// What a bound call gives back to the page.
struct CallReply {
  enum class Kind {
    kResult,    // the page's promise resolves to `result`
    kRejected,  // the promise is rejected with `failure` (wrong arguments)
    kUnknown,   // no bound function has this name
  };
  Kind kind = Kind::kResult;
  nlohmann::json result;  // the Result object: {"ok": true, ...}
  std::string failure;

  static CallReply Resolve(nlohmann::json result) { return {Kind::kResult, std::move(result), {}}; }
  static CallReply Reject(std::string failure) {
    return {Kind::kRejected, nullptr, std::move(failure)};
  }
  static CallReply Unknown() { return {Kind::kUnknown, nullptr, {}}; }
};

class Bridge {
 public:
  virtual ~Bridge() = default;

  // Attaches the host that carries everything to the page from now on. The
  // host stays valid after the window has gone; it then drops what it is
  // given.
  virtual void SetHost(std::shared_ptr<Host> host) = 0;

  // One call of a bound page function: `name` and its JSON arguments (an
  // array). Decodes the arguments, runs the command and answers at once;
  // whatever the command pushes through the host while it runs reaches the
  // page before the reply.
  virtual CallReply Call(std::string_view name, const nlohmann::json& args) = 0;

  // Renders the whole document for the current state and returns it without
  // sending it anywhere. The desktop window loads it at start and after the
  // web process ended; browser mode serves it for every page load.
  virtual tarvolin::Result<std::string> RenderDocument() = 0;
};

}  // namespace tarvolin::ui
