/*
 * Implements the application object: it loads profiles from the vault, keeps at most one active
 * session, and forwards the operator's requests to it. Shared state sits under mu_, while sessions
 * are built, started and stopped outside it, so most methods copy what they need under the lock,
 * release it, then do the slow work. Each vault write in this code goes through saveLocked, which
 * rebuilds data_.Profiles from profiles_. Every notification goes through emit with a fresh
 * snapshot. An ended action or a visit to the actions view re-reads the journal on a poller
 * started on first use.
 */
#include "app/app.h"

#include <algorithm>
#include <utility>

#include "app/private_folders.h"
#include "app/session.h"
#include "certificates/source.h"
#include "client/client.h"
#include "i18n/translator.h"
#include "platform/account.h"

namespace tarvolin::app {
namespace {

// The view whose display triggers a journal read in SetView and RefreshNow.
constexpr std::string_view kActionsView = "actions";

}  // namespace

// Identity of the import error raised when the vault could not be written.
const ErrorId ErrNotStored{"not stored"};

std::unique_ptr<App> App::New(Options options) {
  std::unique_ptr<App> app(new App(std::move(options)));
  // One instant for all stored certificates, so every profile is evaluated at the same time.
  const TimePoint now = app->now();
  // Before anything is read from or written there. The log folder was made
  // (owner-only when new) and its file opened, never through a link, by
  // whoever made the logger.
  std::vector<platform::PrivatePath> owned = {
      {app->dirs_.Config, platform::PathKind::kFolder},
      {app->dirs_.Logs, platform::PathKind::kFolder},
  };
  {
    MutexLock lock(&app->mu_);
    // store_ is guarded by mu_, so its key paths are gathered under the lock and narrowed after
    // releasing it.
    for (platform::PrivatePath& key : app->store_.KeyPaths()) owned.push_back(std::move(key));
  }
  KeepPrivate(owned, *app->log_);
  size_t count = 0;
  {
    MutexLock lock(&app->mu_);
    app->settings_ = LoadSettings(app->dirs_.Config, *app->log_);
    app->data_ = app->store_.Load();
    for (const vault::Entry& entry : app->data_.Profiles) {
      // A certificate that no longer loads still yields a profile, with the
      // status that says why it cannot be used.
      app->profiles_.push_back(Profile{entry, entry.Source.Load(now), app->nextSerial_++});
    }
    count = app->profiles_.size();
  }
  // The count was copied under the lock so the log call runs without it.
  app->log_->Info("console started", "version", app->version_, "profiles", count, "config_dir",
                  app->dirs_.Config);
  return app;
}

App::App(Options options)
    : dirs_(std::move(options.Dirs)),
      log_(options.Logger ? std::move(options.Logger) : logs::Logger::Discard()),
      actionLog_(actions::NewLog(dirs_.Config / kActionLogFileName)),
      notify_(options.Notify ? std::move(options.Notify) : NotifyFunc([](const Event&) {})),
      version_(std::move(options.Version)),
      windowsUser_(platform::CurrentAccountName()),
      now_(options.Now ? std::move(options.Now) : Clock(SystemNow)),
      kerberosFollowUp_(options.KerberosFollowUp),
      nodeSweepSlice_(options.NodeSweepSlice),
      connectionLife_(options.ConnectionLife),
      store_(dirs_.Config, std::move(options.Protector), log_) {}

App::~App() { Close(); }

// ---- Life cycle -------------------------------------------------------------

void App::Start() {
  std::string id;
  {
    MutexLock lock(&mu_);
    // No profile to start from leaves the console without a session.
    const std::optional<size_t> pick = PickStartProfile(profiles_, data_.LastProfileID);
    if (!pick) return;
    id = profiles_[*pick].Entry.ID;
  }
  (void)Activate(id);
}

void App::Close() {
  std::shared_ptr<Session> sess;
  std::vector<std::jthread> stoppers;
  bool first = false;
  {
    MutexLock lock(&mu_);
    // Session and stopper tasks are taken out under the lock so stop and join run without mu_. The
    // closed_ exchange makes only the first Close log, since the destructor calls Close again.
    sess = std::move(sess_);
    stoppers = std::move(stoppers_);
    first = !std::exchange(closed_, true);
  }
  // Ends the journal poller's token; closed_ is already set, so readJournal cannot start a new
  // reader after this.
  stop_.request_stop();
  std::unique_ptr<Poller> reader;
  {
    MutexLock lock(&mu_);
    reader = std::move(journalReader_);
  }
  if (reader) reader->Stop();
  if (sess) sess->stop();
  // Joins the tasks LockProfile started to stop locked sessions.
  for (auto& t : stoppers) t.join();
  if (first) log_->Info("console stopped");
}

Result<void> App::Activate(std::string_view profileID) {
  std::shared_ptr<Session> old;
  Profile profile;
  {
    MutexLock lock(&mu_);
    Profile* p = findProfile(profileID);
    if (p == nullptr) return Fail(std::string(kErrUnknownProfile));
    // Refreshes the stored bundle's status against the current time before judging it.
    const certificates::Status status = p->Bundle.Evaluate(now());
    // A refused profile is refused whatever its dates say, and says so.
    if (p->Entry.RejectedByCluster) {
      return Fail(ErrNotUsable(certificates::Status::kRejectedByCluster,
                               std::string(kReasonRejectedByCluster)));
    }
    if (!certificates::Usable(status)) return Fail(ErrNotUsable(status, p->Bundle.Reason));
    profile = *p;
    // The old session is taken out now and stopped below without the mutex.
    old = std::move(sess_);
  }
  if (old) old->stop();
  // Dropped here, not under the mutex below: a session ends by stopping,
  // which must never run with the application mutex held.
  old.reset();

  // The client is built outside the lock, since it may touch the network.
  auto client = NewClientFor(profile.Bundle, log_, connectionLife_);
  if (!client) {
    log_->Error("cannot open the cluster session", "profile", profile.Entry.ID, "error",
                client.error());
    return Fail(client.error());
  }
  std::shared_ptr<Session> sess = Session::newSession(
      profile, SessionParts{static_cast<SessionHost*>(this), std::move(*client), log_,
                            actionLog_.get(), windowsUser_, now_});
  {
    MutexLock lock(&mu_);
    // Another activation may have installed a session between the two locked sections; exchange
    // takes it out so it is stopped and only this one runs.
    old = std::exchange(sess_, sess);
    // Looked up by serial: if the profile was removed or replaced meanwhile, its last use is
    // simply not noted.
    if (Profile* p = findSerial(profile.Serial)) p->Entry.LastUsed = now();
    data_.LastProfileID = profile.Entry.ID;
    // The session runs either way; only the last use is lost.
    (void)saveLocked();
  }
  // Another activation installed its session meanwhile: only one runs.
  if (old) old->stop();
  log_->Info("cluster activated", "profile", profile.Entry.ID, "cluster",
             ClusterText(profile.Bundle.Meta));
  sess->start();
  emit(ShellChanged{});
  return {};
}

ImportResult App::Import(const std::filesystem::path& path, std::string_view password,
                         AfterImport after) {
  auto source = certificates::ReadSource(path, password);
  if (!source) {
    log_->Warn("certificate import failed", "file", path.filename(), "error", source.error());
    // An unreadable file or wrong password is reported with the unreadable status and the reader's
    // own message.
    return {ProfileView{}, ErrNotUsable(certificates::Status::kUnreadable, source.error().message())};
  }
  const TimePoint now = this->now();
  certificates::Bundle bundle = source->Load(now);
  if (!certificates::Usable(bundle.Status)) {
    log_->Warn("certificate import refused", "file", source->FileName, "status",
               certificates::StatusText(bundle.Status), "reason", bundle.Reason);
    return {ProfileView{}, ErrNotUsable(bundle.Status, bundle.Reason)};
  }
  // Copied before bundle and source are moved into the new Profile below.
  const std::string id = bundle.ID;
  const std::string cluster = ClusterText(bundle.Meta);
  const std::string status(certificates::StatusText(bundle.Status));
  const std::string fileName = source->FileName;
  ProfileView view;
  std::optional<Error> notStored;
  {
    MutexLock lock(&mu_);
    // A new serial even when replacing, so a session still running on the replaced profile no
    // longer matches it.
    Profile fresh{vault::Entry{id, std::move(*source), now, false}, std::move(bundle),
                  nextSerial_++};
    auto it = std::find_if(profiles_.begin(), profiles_.end(),
                           [&](const Profile& p) { return p.Entry.ID == id; });
    std::optional<Profile> replaced;
    if (it == profiles_.end()) {
      profiles_.push_back(std::move(fresh));
      it = std::prev(profiles_.end());
    } else {
      // The replaced profile is kept so a failed save can put it back.
      replaced = std::exchange(*it, std::move(fresh));
    }
    // Without an activation, which would note it, the new profile is the
    // one the next start opens, as after an import in the window.
    const std::string lastProfileID = data_.LastProfileID;
    // With kActivate the activation below records the last profile itself.
    if (after == AfterImport::kStoreOnly) data_.LastProfileID = id;
    if (Result<void> saved = saveLocked(); !saved) {
      // A profile that is not in the vault would be gone at the next start:
      // the import did not happen, and the operator is told why.
      if (replaced) {
        *it = std::move(*replaced);
      } else {
        profiles_.erase(it);
      }
      data_.LastProfileID = lastProfileID;
      // After the rollback, data_ mirrors the restored profile list again.
      data_.Profiles.clear();
      for (const Profile& p : profiles_) data_.Profiles.push_back(p.Entry);
      notStored = Error(ErrNotStored, saved.error().message());
    } else {
      view = viewOf(*it);
    }
  }
  if (notStored) {
    log_->Warn("certificate import failed", "file", fileName, "error", std::string(kErrNotStored));
    return {ProfileView{}, std::move(*notStored)};
  }
  log_->Info("certificate imported", "file", fileName, "profile", id, "cluster", cluster, "status",
             status);
  ImportResult result{std::move(view), std::nullopt};
  if (after == AfterImport::kActivate) {
    // An activation failure is reported, but the profile stays stored.
    if (auto r = Activate(id); !r) result.Err = r.error();
  }
  return result;
}

Result<void> App::Remove(std::string_view profileID) {
  std::shared_ptr<Session> detached;
  bool sessionLeft = false;
  {
    MutexLock lock(&mu_);
    auto it = std::find_if(profiles_.rbegin(), profiles_.rend(),
                           [&](const Profile& p) { return p.Entry.ID == profileID; });
    if (it == profiles_.rend()) return Fail(std::string(kErrUnknownProfile));
    // Only a session of this very profile, by serial, is detached and stopped.
    if (sess_ && sess_->profileSerial() == it->Serial) detached = std::move(sess_);
    sessionLeft = sess_ != nullptr;
    // std::next(it).base() is the forward iterator to the element the reverse iterator points at.
    profiles_.erase(std::next(it).base());
    if (data_.LastProfileID == profileID) data_.LastProfileID.clear();
    (void)saveLocked();
  }
  if (detached) detached->stop();
  log_->Info("profile removed", "profile", profileID);
  emit(ShellChanged{});
  // The active session belongs to another profile: it runs on untouched, so
  // an action being verified ends normally and the live series and the
  // event journal stay. Only without a session is a start profile sought.
  if (!sessionLeft) Start();
  return {};
}

std::vector<ProfileView> App::Profiles() const {
  MutexLock lock(&mu_);
  std::vector<ProfileView> views;
  views.reserve(profiles_.size());
  // MostRecentFirst returns indices into profiles_ in display order.
  for (const size_t i : MostRecentFirst(profiles_)) views.push_back(viewOf(profiles_[i]));
  return views;
}

bool App::Locked() const {
  MutexLock lock(&mu_);
  // An empty profile list also counts as locked, since none_of is then true.
  return std::none_of(profiles_.begin(), profiles_.end(),
                      [](const Profile& p) { return p.Usable(); });
}

Result<std::string> App::TestConnection(std::string_view profileID) {
  Profile profile;
  {
    MutexLock lock(&mu_);
    Profile* p = findProfile(profileID);
    if (p == nullptr) return Fail(std::string(kErrUnknownProfile));
    // Re-evaluated under the lock so the stored status is current too.
    p->Bundle.Evaluate(now());
    profile = *p;
  }
  // A profile the cluster refused is tested too: the operator may want to
  // know whether the cluster accepts it again.
  if (!certificates::Usable(profile.Bundle.Status) && !profile.Entry.RejectedByCluster) {
    return Fail(ErrNotUsable(profile.Bundle.Status, profile.Bundle.Reason));
  }
  return testProfile(log_, profile);
}

// ---- Called by sessions ---------------------------------------------------------

TimePoint App::Now() const { return now_(); }

std::chrono::milliseconds App::RefreshInterval() const {
  // The setting is in seconds; sessions get it as milliseconds.
  return std::chrono::seconds(Settings().RefreshSeconds);
}

std::string App::HistoryRange() const { return Settings().HistoryRange; }

std::string App::CurrentView() const { return View(); }

int64_t App::CurrentOpenNode() const { return OpenNode(); }

std::chrono::milliseconds App::KerberosFollowUp() const { return kerberosFollowUp_; }

std::chrono::milliseconds App::NodeSweepSlice() const { return nodeSweepSlice_; }

void App::Emit(EventBody body) {
  // An action that ended wrote its record.
  const auto* action = std::get_if<ActionChanged>(&body);
  // Checked before body is moved into emit.
  const bool recorded = action != nullptr && action->Update.Record.has_value();
  emit(std::move(body));
  // Journal read after the event, so the new record shows up on a later JournalChanged.
  if (recorded) readJournal();
}

void App::LockProfile(Session* sess, bool refused, const std::string& reason) {
  {
    MutexLock lock(&mu_);
    // A report from a session that is no longer active is ignored.
    if (sess_.get() != sess) return;
    std::shared_ptr<Session> detached = std::move(sess_);
    if (refused) {
      // The refusal is stored so Activate rejects this profile from now on, whatever its dates
      // say.
      if (Profile* p = findSerial(sess->profileSerial())) p->Entry.RejectedByCluster = true;
      (void)saveLocked();
    }
    // The caller is one of the session's own tasks, which stop waits for.
    stopLater(std::move(detached));
  }
  log_->Warn("cluster profile locked", "profile", sess->profileID(), "reason", reason);
  emit(ShellChanged{});
  emit(Toast{std::string(kToastLevelError), std::string(kToastProfileLocked), {"reason", reason}});
}

void App::stopLater(std::shared_ptr<Session> sess) {
  // Each stopper is a jthread kept until Close joins it.
  stoppers_.emplace_back([sess = std::move(sess)] { sess->stop(); });
}

std::pair<certificates::Status, std::string> App::EvaluateProfile(const Session& sess) {
  const TimePoint at = now();
  {
    MutexLock lock(&mu_);
    if (Profile* p = findSerial(sess.profileSerial())) {
      p->Bundle.Evaluate(at);
      return {p->Bundle.Status, p->Bundle.Reason};
    }
  }
  // The profile was removed or replaced; the session is about to stop.
  certificates::Bundle copy = sess.bundle();
  copy.Evaluate(at);
  return {copy.Status, copy.Reason};
}

void App::emit(EventBody body) const {
  // Snapshot takes mu_ itself, which is why emit must never run with mu_ held.
  notify_(Event{std::move(body), std::make_shared<const app::Snapshot>(Snapshot())});
}

std::shared_ptr<Session> App::session() const {
  MutexLock lock(&mu_);
  return sess_;
}

// ---- Helpers under the mutex ------------------------------------------------------

Result<void> App::saveLocked() {
  data_.Profiles.clear();
  data_.Profiles.reserve(profiles_.size());
  // The vault's profile order follows profiles_.
  for (const Profile& p : profiles_) data_.Profiles.push_back(p.Entry);
  Result<void> saved = store_.Save(data_);
  if (!saved) log_->Error("vault write failed", "error", saved.error());
  return saved;
}

ProfileView App::viewOf(const Profile& profile) const {
  // A profile is marked active only when the active session carries its serial.
  return ViewOf(profile, sess_ && sess_->profileSerial() == profile.Serial);
}

Profile* App::findProfile(std::string_view id) {
  auto it = std::find_if(profiles_.begin(), profiles_.end(),
                         [&](const Profile& p) { return p.Entry.ID == id; });
  return it == profiles_.end() ? nullptr : &*it;
}

Profile* App::findSerial(uint64_t serial) {
  auto it = std::find_if(profiles_.begin(), profiles_.end(),
                         [&](const Profile& p) { return p.Serial == serial; });
  return it == profiles_.end() ? nullptr : &*it;
}

// ---- View state and settings --------------------------------------------------------

std::string App::View() const {
  MutexLock lock(&mu_);
  return view_;
}

int64_t App::OpenNode() const {
  MutexLock lock(&mu_);
  return openNode_;
}

std::string App::Search() const {
  MutexLock lock(&mu_);
  return search_;
}

app::NodeSort App::NodeSort() const {
  MutexLock lock(&mu_);
  return nodeSort_;
}

app::Settings App::Settings() const {
  MutexLock lock(&mu_);
  return settings_;
}

void App::SetView(std::string_view view) {
  std::shared_ptr<Session> sess;
  {
    MutexLock lock(&mu_);
    view_ = std::string(view);
    sess = sess_;
  }
  // The journal is read before the session hears of the view change.
  if (view == kActionsView) readJournal();
  if (sess) sess->onView(view);
}

void App::readJournal() {
  MutexLock lock(&mu_);
  // After Close no reader may be started, since nothing would stop it.
  if (closed_) return;
  if (journalReader_) {
    // A running reader is only woken, not started again.
    journalReader_->Kick();
    return;
  }
  // A poller that only kicks wake: its period is longer than any run.
  journalReader_ = Poller::StartPoller(
      stop_.get_token(), [] { return std::chrono::hours(24 * 365); },
      [this](const Context&) {
        // Reads the last kJournalShown records and publishes them as a new shared tail, swapped
        // into journal_ under the lock; the event is sent after the lock is released.
        actions::Log::ReadResult read = actionLog_->Read(kJournalShown);
        auto tail = std::make_shared<JournalTail>();
        tail->Records = std::move(read.Records);
        tail->Err = std::move(read.Err);
        tail->Read = true;
        {
          MutexLock lock(&mu_);
          journal_ = Shared<JournalTail>(std::move(tail));
        }
        emit(JournalChanged{});
      });
}

void App::SetOpenNode(int64_t nodeID) {
  std::shared_ptr<Session> sess;
  {
    MutexLock lock(&mu_);
    openNode_ = nodeID;
    sess = sess_;
  }
  // The session is told outside mu_, in keeping with the lock order.
  if (sess) sess->onOpenNode(nodeID);
}

void App::SetSearch(std::string_view search) {
  MutexLock lock(&mu_);
  search_ = std::string(search);
}

void App::SetNodeSort(app::NodeSort sort) {
  MutexLock lock(&mu_);
  nodeSort_ = sort;
}

void App::RefreshNow() {
  if (View() == kActionsView) readJournal();
  // The session copy keeps it alive through kickAll even if another activation replaces it
  // meanwhile.
  if (auto sess = session()) sess->kickAll();
}

Result<void> App::SetRefresh(int seconds) {
  // Rejected before any setting changes.
  if (!IsValidRefresh(seconds)) return Fail(std::string(kErrRefreshRange));
  app::Settings copy;
  std::shared_ptr<Session> sess;
  {
    MutexLock lock(&mu_);
    settings_.RefreshSeconds = seconds;
    copy = settings_;
    sess = sess_;
  }
  // The value is in force for this run even when it cannot be saved.
  (void)SaveSettings(dirs_.Config, copy);
  if (sess) sess->kickAll();
  return {};
}

Result<void> App::SetHistoryRange(std::string_view range) {
  if (!IsValidHistoryRange(range)) return Fail(std::string(kErrInvalidRange));
  app::Settings copy;
  std::shared_ptr<Session> sess;
  {
    MutexLock lock(&mu_);
    settings_.HistoryRange = std::string(range);
    copy = settings_;
    sess = sess_;
  }
  (void)SaveSettings(dirs_.Config, copy);
  // A new range makes the session load its history series again.
  if (sess) sess->reloadHistory();
  return {};
}

Result<void> App::SetLanguage(std::string_view language) {
  if (!i18n::IsSupported(language)) return Fail(std::string(kErrUnsupportedLanguage));
  app::Settings copy;
  {
    MutexLock lock(&mu_);
    settings_.Language = std::string(language);
    copy = settings_;
  }
  (void)SaveSettings(dirs_.Config, copy);
  // Listeners see the new language through the snapshot that comes with this event.
  emit(ShellChanged{});
  return {};
}

// ---- Forwarding ---------------------------------------------------------------------

Result<void> App::SetRequestFilters(std::string_view node, std::string_view client,
                                    std::string_view user, std::string_view site,
                                    std::string_view status) {
  auto sess = session();
  // As in every forwarding method: no session means no active cluster to act on.
  if (!sess) return Fail(std::string(kErrNoActiveCluster));
  return sess->setFilters(node, client, user, site, status);
}

void App::PauseRequests(bool paused) {
  if (auto sess = session()) sess->setPaused(paused);
}

void App::ClearEvents() {
  if (auto sess = session()) sess->clearEvents();
}

Result<int64_t> App::SaveRule(int64_t ruleID, const model::DistRuleInput& input) {
  auto sess = session();
  if (!sess) return Fail(std::string(kErrNoActiveCluster));
  return sess->saveRule(ruleID, input);
}

Result<void> App::DeleteRule(int64_t ruleID) {
  auto sess = session();
  if (!sess) return Fail(std::string(kErrNoActiveCluster));
  return sess->deleteRule(ruleID);
}

Result<void> App::MoveRule(int64_t ruleID, bool up) {
  auto sess = session();
  if (!sess) return Fail(std::string(kErrNoActiveCluster));
  return sess->moveRule(ruleID, up);
}

Result<model::ApplyResult> App::ApplyDistribution() {
  auto sess = session();
  if (!sess) return Fail(std::string(kErrNoActiveCluster));
  return sess->applyDistribution();
}

Result<model::KerberosRecheck> App::RecheckKerberos() {
  auto sess = session();
  if (!sess) return Fail(std::string(kErrNoActiveCluster));
  // Older cluster versions lack the recheck; refused before any call is made.
  if (!sess->hasFeature(model::kFeatureKerberosRecheck)) {
    return Fail(std::string(kErrNoKerberosRecheck));
  }
  return sess->recheckKerberos();
}

Result<actions::Prompt> App::PrepareAction(int64_t nodeID, std::string_view action) {
  auto sess = session();
  if (!sess) return Fail(std::string(kErrNoActiveCluster));
  if (!sess->hasFeature(model::kFeatureActions)) return Fail(std::string(kErrNoNodeActions));
  // The freshness flag decides, in BuildPrompt, whether the cluster-stop confirmation can be
  // skipped.
  const auto [summary, fresh] = sess->summaryForAction();
  return sess->actionManager().Prepare(summary, fresh, nodeID, action);
}

Result<bool> App::ConfirmAction(int64_t nodeID, bool clusterStopConfirmed) {
  auto sess = session();
  if (!sess) return Fail(std::string(kErrNoActiveCluster));
  return sess->actionManager().Confirm(nodeID, clusterStopConfirmed);
}

void App::CancelAction(int64_t nodeID) {
  // Without a session there is nothing to cancel, and nothing is reported.
  if (auto sess = session()) sess->actionManager().Cancel(nodeID);
}

}  // namespace tarvolin::app
