// What the host tests put behind a window: a console-like page built from
// the embedded styles and page script, and a fake controller whose bound
// functions echo, push, reload, pick a file and open a folder, so that each
// host behaviour can be seen from the page.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "ui/bridge.h"

namespace tarvolin::testing {

// The page's policy: the shell's own plus what browser mode's calls and
// event stream need.
inline constexpr std::string_view kHostsPagePolicy =
    "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; "
    "font-src data:; img-src data:; connect-src 'self'";

// The page; its status bar reads "render <render>".
std::string HostsPage(int render);

// Bound functions (all on the thread the host runs bound calls on):
//   navigate(view)      pushes __setContent, __setNav and __toast, then answers
//                       {"ok": true, "oneThread": every call so far ran on one thread}
//   setSearch(text)     pushes 50 patches that prepend 0..49 to #kpi, answers ok
//   setRefresh(n)       rejects anything but one integer, answers {"ok": true, "n": n}
//   refreshNow()        answers pending; another thread then toasts "from another thread"
//   setLanguage(code)   replaces the document (SetHTML of a new render), answers ok
//   pickCertificate()   PickFile; answers {"ok": true, "file": name, "path": full path}
//   dropCertificate(files)  answers {"ok": true, "file": the first name ending in
//                       ".crt" or ".p12" but "ca.crt", "files": [{name, data}] as
//                       received}, or {"ok": false, "error": "no certificate file"}
//   openLogFolder()     OpenFolder of the folder given at construction, answers ok
//   any other name of the page's list answers ok; other names are unknown.
class FakeBridge final : public ui::Bridge {
 public:
  explicit FakeBridge(std::filesystem::path logFolder = {});
  ~FakeBridge() override;

  void SetHost(std::shared_ptr<ui::Host> host) override EXCLUDES(mu_);
  ui::CallReply Call(std::string_view name, const nlohmann::json& args) override EXCLUDES(mu_);
  tarvolin::Result<std::string> RenderDocument() override EXCLUDES(mu_);

  // Names of the calls made so far, in order.
  std::vector<std::string> Calls() const EXCLUDES(mu_);
  int Renders() const EXCLUDES(mu_);
  // The thread every Call and RenderDocument ran on (none before the first).
  std::thread::id BridgeThread() const EXCLUDES(mu_);
  bool OneThread() const EXCLUDES(mu_);

 private:
  std::shared_ptr<ui::Host> host() const EXCLUDES(mu_);
  void Push(std::string_view entryPoint, const nlohmann::json& arg) const;
  void NoteThread() EXCLUDES(mu_);

  const std::filesystem::path logFolder_;
  mutable Mutex mu_;
  std::shared_ptr<ui::Host> host_ GUARDED_BY(mu_);
  std::vector<std::string> calls_ GUARDED_BY(mu_);
  int renders_ GUARDED_BY(mu_) = 0;
  std::thread::id thread_ GUARDED_BY(mu_);
  bool oneThread_ GUARDED_BY(mu_) = true;
  std::vector<std::jthread> tasks_ GUARDED_BY(mu_);
};

}  // namespace tarvolin::testing
