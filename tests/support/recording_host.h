// A Host that keeps everything the controller sends to the page, in order,
// so that tests can read which entry points were called with what. PickFile
// answers with a path the test sets.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/mutex.h"
#include "ui/host.h"

namespace tarvolin::testing {

struct Sent {
  std::string entryPoint;  // "__patch", ... or "SetHTML"
  nlohmann::json arg;      // the decoded argument; the document for SetHTML
};

class RecordingHost final : public ui::Host {
 public:
  void SetHTML(std::string document) override EXCLUDES(mu_);
  void Eval(std::string script) override EXCLUDES(mu_);
  void Push(std::string_view entryPoint, std::string json) override EXCLUDES(mu_);
  std::string PickFile(std::string_view title) override EXCLUDES(mu_);
  void OpenFolder(const std::filesystem::path& folder) override EXCLUDES(mu_);

  void SetPick(std::string path) EXCLUDES(mu_);
  // Runs `hook` with the entry point at the start of every later Push, on
  // the pushing thread and outside the host's lock, so that a test can hold
  // a push where it happens.
  void SetPushHook(std::function<void(std::string_view entryPoint)> hook) EXCLUDES(mu_);
  std::vector<Sent> All() const EXCLUDES(mu_);
  std::vector<Sent> Of(std::string_view entryPoint) const EXCLUDES(mu_);
  // Raw JSON texts pushed, in order (to check the script-safe encoding).
  std::vector<std::string> RawPushes() const EXCLUDES(mu_);
  std::vector<std::string> Titles() const EXCLUDES(mu_);
  std::vector<std::filesystem::path> Folders() const EXCLUDES(mu_);
  void Clear() EXCLUDES(mu_);
  // Waits until `pred` holds for everything sent so far; false after
  // `patience`.
  bool WaitFor(const std::function<bool(const std::vector<Sent>&)>& pred,
               std::chrono::milliseconds patience = std::chrono::seconds(20)) const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  mutable CondVar changed_{&mu_};
  std::vector<Sent> sent_ GUARDED_BY(mu_);
  std::vector<std::string> raw_ GUARDED_BY(mu_);
  std::vector<std::string> titles_ GUARDED_BY(mu_);
  std::vector<std::filesystem::path> folders_ GUARDED_BY(mu_);
  std::string pick_ GUARDED_BY(mu_);
  std::function<void(std::string_view)> pushHook_ GUARDED_BY(mu_);
};

// The text of every toast sent, in order.
std::vector<std::string> ToastTexts(const std::vector<Sent>& sent);
// The selectors of every patch sent, in order.
std::vector<std::string> PatchSelectors(const std::vector<Sent>& sent);

}  // namespace tarvolin::testing
