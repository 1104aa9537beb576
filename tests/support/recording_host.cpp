/*
 * Records the controller's calls under one mutex. SetHTML, Eval and Push append to one list in
 * call order and wake any WaitFor through the condition variable, while PickFile and OpenFolder
 * log titles and folders apart from it. Readers return copies taken under the lock, so a test can
 * inspect from its own thread while the controller keeps sending.
 */
#include "support/recording_host.h"

namespace tarvolin::testing {

void RecordingHost::SetHTML(std::string document) {
  MutexLock lock(&mu_);
  sent_.push_back({"SetHTML", nlohmann::json(std::move(document))});
  changed_.SignalAll();
}

void RecordingHost::Eval(std::string script) {
  MutexLock lock(&mu_);
  sent_.push_back({"Eval", nlohmann::json(std::move(script))});
  changed_.SignalAll();
}

void RecordingHost::Push(std::string_view entryPoint, std::string json) {
  // The hook is copied under the lock and run outside it, so it may block or call back into the
  // host without deadlock; a hook set meanwhile applies only from the next push.
  std::function<void(std::string_view)> hook;
  {
    MutexLock lock(&mu_);
    hook = pushHook_;
  }
  if (hook) hook(entryPoint);
  MutexLock lock(&mu_);
  // Parsing without exceptions turns invalid JSON into a discarded value instead of throwing,
  // while raw_ still keeps the exact text.
  sent_.push_back({std::string(entryPoint), nlohmann::json::parse(json, nullptr, false)});
  raw_.push_back(std::move(json));
  changed_.SignalAll();
}

std::string RecordingHost::PickFile(std::string_view title) {
  MutexLock lock(&mu_);
  titles_.emplace_back(title);
  // Empty until a test calls SetPick.
  return pick_;
}

void RecordingHost::OpenFolder(const std::filesystem::path& folder) {
  MutexLock lock(&mu_);
  folders_.push_back(folder);
}

void RecordingHost::SetPushHook(std::function<void(std::string_view)> hook) {
  MutexLock lock(&mu_);
  pushHook_ = std::move(hook);
}

void RecordingHost::SetPick(std::string path) {
  MutexLock lock(&mu_);
  pick_ = std::move(path);
}

std::vector<Sent> RecordingHost::All() const {
  MutexLock lock(&mu_);
  return sent_;
}

std::vector<Sent> RecordingHost::Of(std::string_view entryPoint) const {
  MutexLock lock(&mu_);
  std::vector<Sent> out;
  for (const Sent& s : sent_) {
    if (s.entryPoint == entryPoint) out.push_back(s);
  }
  return out;
}

std::vector<std::string> RecordingHost::RawPushes() const {
  MutexLock lock(&mu_);
  return raw_;
}

std::vector<std::string> RecordingHost::Titles() const {
  MutexLock lock(&mu_);
  return titles_;
}

std::vector<std::filesystem::path> RecordingHost::Folders() const {
  MutexLock lock(&mu_);
  return folders_;
}

void RecordingHost::Clear() {
  MutexLock lock(&mu_);
  // Titles and folders survive a Clear.
  sent_.clear();
  raw_.clear();
}

bool RecordingHost::WaitFor(const std::function<bool(const std::vector<Sent>&)>& pred,
                            std::chrono::milliseconds patience) const {
  // The deadline is fixed before taking the lock, so time spent waiting for the mutex counts
  // against `patience`.
  const auto deadline = std::chrono::steady_clock::now() + patience;
  MutexLock lock(&mu_);
  // Rechecked after every wake, since any push signals and wakeups may be spurious; a predicate
  // that already holds returns true at once.
  while (!pred(sent_)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    changed_.WaitUntil(&mu_, deadline);
  }
  return true;
}

std::vector<std::string> ToastTexts(const std::vector<Sent>& sent) {
  std::vector<std::string> out;
  for (const Sent& s : sent) {
    if (s.entryPoint == "__toast") out.push_back(s.arg.value("text", ""));
  }
  return out;
}

std::vector<std::string> PatchSelectors(const std::vector<Sent>& sent) {
  std::vector<std::string> out;
  for (const Sent& s : sent) {
    // Entries whose argument is not an array contribute nothing.
    if (s.entryPoint != "__patch" || !s.arg.is_array()) continue;
    for (const auto& p : s.arg) out.push_back(p.value("selector", ""));
  }
  return out;
}

}  // namespace tarvolin::testing
