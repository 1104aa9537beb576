/*
 * Queues work from the Bridge's Host and from the web engine's events, and runs it on the engine's
 * UI thread. Host calls and incoming messages become Tasks that are appended under mu_.
 * ScheduleDrain posts one Drain to the engine, which pops tasks until the queue is empty, a load
 * is in flight, or a bridge call is running. Each Load gives the document a new key and
 * generation: messages must carry the key, and replies from an older generation are dropped. Close
 * drops the queue and the engine.
 */
#include "ui/window_core.h"

#include <optional>
#include <utility>

#include "ui/random_token.h"
#include "ui/script_json.h"

namespace tarvolin::ui {

// The Host the Bridge holds. It outlives the window; afterwards the core is
// closed and drops everything.
class WindowCore::CoreHost final : public Host {
 public:
  explicit CoreHost(std::shared_ptr<WindowCore> core) : core_(std::move(core)) {}

  void SetHTML(std::string document) override {
    Task task;
    task.kind = Task::Kind::kLoad;
    task.text = std::move(document);
    core_->Enqueue(std::move(task));
  }

  void Eval(std::string script) override {
    Task task;
    task.kind = Task::Kind::kScript;
    task.text = std::move(script);
    core_->Enqueue(std::move(task));
  }

  void Push(std::string_view entryPoint, std::string json) override {
    std::optional<std::string> script = EntryPointScript(entryPoint, json);
    if (!script) return;
    Task task;
    task.kind = Task::Kind::kScript;
    // Notices are also kept in notices_ when they run, so that Load can replay the recent ones
    // into the next document.
    task.notice = entryPoint == kNoticeEntryPoint;
    task.text = std::move(*script);
    core_->Enqueue(std::move(task));
  }

  std::string PickFile(std::string_view title) override { return core_->PickFile(title); }

  void OpenFolder(const std::filesystem::path& folder) override { core_->OpenFolder(folder); }

 private:
  const std::shared_ptr<WindowCore> core_;
};

WindowCore::WindowCore(Bridge& bridge, std::shared_ptr<logs::Logger> log)
    : bridge_(bridge), log_(log ? std::move(log) : logs::Logger::Discard()) {}

// uiEngine_ serves the tasks that Drain runs, without the lock. engine_ is the copy that
// ScheduleDrain and OpenFolder read under mu_. Close clears both.
void WindowCore::Attach(WebEngine* engine) {
  uiEngine_ = engine;
  MutexLock lock(&mu_);
  engine_ = engine;
}

std::shared_ptr<Host> WindowCore::NewHost() {
  return std::make_shared<CoreHost>(shared_from_this());
}

void WindowCore::Close() {
  uiEngine_ = nullptr;
  MutexLock lock(&mu_);
  closed_ = true;
  queue_.clear();
  engine_ = nullptr;
}

void WindowCore::Enqueue(Task task) {
  {
    MutexLock lock(&mu_);
    if (closed_) return;
    queue_.push_back(std::move(task));
  }
  ScheduleDrain();
}

void WindowCore::ScheduleDrain() {
  MutexLock lock(&mu_);
  // drainScheduled_ coalesces the work: many Enqueue calls made before the drain runs post a
  // single closure.
  if (closed_ || drainScheduled_ || engine_ == nullptr) return;
  drainScheduled_ = true;
  // Under mu_: Close cannot take the engine away meanwhile. The closure
  // keeps the core alive until it has run.
  engine_->ScheduleDrain([self = shared_from_this()] { self->Drain(); });
}

void WindowCore::Drain() {
  {
    MutexLock lock(&mu_);
    // The flag is cleared before any task runs, so a task enqueued during draining, such as a
    // call's settle, schedules a fresh drain if this one stops early.
    drainScheduled_ = false;
  }
  for (;;) {
    Task task;
    {
      MutexLock lock(&mu_);
      // A load in flight holds every task until LoadFinished schedules a drain again.
      if (closed_ || queue_.empty() || loading_) return;
      // While a bridge call runs, a drain reached from a nested message loop, such as the file
      // dialog's, still runs the tasks that do not touch the bridge.
      if (inCall_ && queue_.front().TouchesBridge()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    RunTask(task);
  }
}

void WindowCore::RunTask(Task& task) {
  switch (task.kind) {
    case Task::Kind::kLoad:
      Load(task.text);
      return;
    case Task::Kind::kScript:
      if (uiEngine_ != nullptr) uiEngine_->Evaluate(task.text);
      if (task.notice) notices_.emplace_back(std::chrono::steady_clock::now(), task.text);
      return;
    case Task::Kind::kSettle:
      // A reply for a document that has since been replaced would settle an
      // unrelated call of the new one.
      if (task.generation == generation_ && uiEngine_ != nullptr) uiEngine_->Evaluate(task.text);
      return;
    case Task::Kind::kCall: {
      if (task.generation != generation_) return;  // its document is gone
      {
        MutexLock lock(&mu_);
        inCall_ = true;
      }
      CallReply reply = bridge_.Call(task.name, task.args);
      {
        MutexLock lock(&mu_);
        inCall_ = false;
      }
      Task settle;
      settle.kind = Task::Kind::kSettle;
      settle.generation = task.generation;
      // The reply returns as a settle task stamped with the call's generation, so a load or a
      // process end before it runs discards the reply.
      settle.text = SettleScript(task.id, task.name, reply);
      Enqueue(std::move(settle));
      return;
    }
    case Task::Kind::kRestore: {
      tarvolin::Result<std::string> document = bridge_.RenderDocument();
      if (!document) {
        log_->Error("ui: page not restored", "error", document.error());
        return;
      }
      Load(*document);
      return;
    }
  }
}

void WindowCore::Load(const std::string& document) {
  if (uiEngine_ == nullptr) return;
  // If no key can be made, nothing changes: the old document, key and generation all stay.
  tarvolin::Result<std::string> key = RandomHex(16);
  if (!key) {
    log_->Error("ui: page not loaded", "error", key.error());
    return;
  }
  ++generation_;
  key_ = std::move(*key);
  // This grants one more navigation to the own document, which AllowNavigation then spends.
  ++expectedLoads_;
  {
    MutexLock lock(&mu_);
    // The flag is set before the engine loads, so no queued task runs against the outgoing
    // document.
    loading_ = true;
  }
  uiEngine_->Load(document, key_);

  // The recent notices go first once the new document has loaded.
  const auto since = std::chrono::steady_clock::now() - kNoticeLife;
  MutexLock lock(&mu_);
  // Popping from the back and pushing to the front keeps the notices in order, so notices A then B
  // become the queue's first two tasks as A, B. Notices shown kNoticeLife ago or earlier are
  // dropped.
  while (!notices_.empty()) {
    auto [shown, script] = std::move(notices_.back());
    notices_.pop_back();
    if (shown <= since) continue;
    Task again;
    again.notice = true;
    again.text = std::move(script);
    queue_.push_front(std::move(again));
  }
}

std::string WindowCore::PickFile(std::string_view title) {
  // The dialog belongs to the UI thread, where bound calls run.
  if (uiEngine_ == nullptr || !uiEngine_->OnUiThread()) return {};
  return uiEngine_->PickFile(title);
}

void WindowCore::OpenFolder(const std::filesystem::path& folder) {
  WebEngine* engine = nullptr;
  {
    MutexLock lock(&mu_);
    engine = engine_;
  }
  if (engine != nullptr) engine->OpenFolder(folder);
}

void WindowCore::LoadFinished() {
  {
    MutexLock lock(&mu_);
    loading_ = false;
  }
  ScheduleDrain();
}

bool WindowCore::AllowNavigation(std::string_view uri, bool ownDocument) {
  // Two Load calls allow two navigations to the own URL, and a third such navigation is refused.
  if (ownDocument && expectedLoads_ > 0) {
    --expectedLoads_;
    return true;
  }
  log_->Warn("ui: navigation refused", "uri", uri);
  return false;
}

void WindowCore::NewWindowRefused(std::string_view uri) {
  log_->Warn("ui: new window refused", "uri", uri);
}

void WindowCore::FrameRefused(std::string_view uri) { log_->Warn("ui: frame refused", "uri", uri); }

void WindowCore::ReceiveMessage(std::string_view json) {
  // Parsing without exceptions turns bad JSON into a non-object, which is refused as a foreign
  // sender, as is the empty text passed for other documents. While key_ is empty after a process
  // end, every message is refused.
  nlohmann::json msg = nlohmann::json::parse(json, nullptr, false);
  // {key, m: {id, name, args}} from the top frame of the current document.
  const nlohmann::json* key = msg.is_object() && msg.contains("key") ? &msg["key"] : nullptr;
  nlohmann::json* call = msg.is_object() && msg.contains("m") ? &msg["m"] : nullptr;
  const bool ours = key != nullptr && key->is_string() && !key_.empty() &&
                    SameSecret(key->get_ref<const std::string&>(), key_);
  const bool wellFormed = call != nullptr && call->is_object() && call->contains("id") &&
                          (*call)["id"].is_number_integer() &&
                          (*call)["id"].get<std::int64_t>() >= 0 && call->contains("name") &&
                          (*call)["name"].is_string() && call->contains("args") &&
                          (*call)["args"].is_array();
  if (!ours || !wellFormed) {
    log_->Warn("ui: bound call refused", "reason", ours ? "malformed" : "foreign sender");
    return;
  }
  Task task;
  task.kind = Task::Kind::kCall;
  task.generation = generation_;
  task.id = (*call)["id"].get<std::int64_t>();
  task.name = (*call)["name"].get<std::string>();
  task.args = std::move((*call)["args"]);
  Enqueue(std::move(task));
}

void WindowCore::WebProcessEnded(std::string_view why) {
  log_->Error("ui: web process ended", "reason", why);
  // The old document is gone: its pending replies must not reach the next.
  ++generation_;
  key_.clear();
  expectedLoads_ = 0;
  {
    MutexLock lock(&mu_);
    loading_ = false;
  }
  const auto now = std::chrono::steady_clock::now();
  // restores_ holds the times of the restores made in the last minute.
  while (!restores_.empty() && now - restores_.front() > std::chrono::minutes(1)) {
    restores_.pop_front();
  }
  // When that count has reached kMaxRestoresPerMinute, no restore is queued. A drain is still
  // scheduled, since loading_ was cleared and the held tasks can now run.
  if (static_cast<int>(restores_.size()) >= kMaxRestoresPerMinute) {
    log_->Error("ui: page not restored", "error", "the web process keeps ending");
    ScheduleDrain();
    return;
  }
  restores_.push_back(now);
  Task restore;
  restore.kind = Task::Kind::kRestore;
  Enqueue(std::move(restore));
}

}  // namespace tarvolin::ui
