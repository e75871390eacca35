/*
 * Keeps the watchdog list built from the global `watchdogs.json` plus, with a project, its
 * `.varnix/watchdogs.json`, and writes each entry back to the file its scope names. Session state
 * notifications are compared with the last state seen for each session to find the edges that fire
 * needsAttention and idleAfterWork triggers. Periodic triggers run on environment timers whose
 * tokens are kept in `timers_` by watchdog id. Every response goes through the
 * `WatchdogEnvironment` and is logged both in a bounded in-memory log and in the system log. A
 * file that fails to decode keeps its last good list and is not written to.
 */
#include "automation/WatchdogManager.h"

#include "attention/NotificationManager.h"
#include "automation/WatchdogEnvironment.h"
#include "automation/WatchdogStore.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "sessions/SessionManager.h"

#include <QSet>
#include <QTimer>

namespace {

const QString kTag = QStringLiteral("Watchdog");
const QString kGlobalName = QStringLiteral("watchdogs.json");
const QString kProjectName = QStringLiteral(".varnix/watchdogs.json");

}  // namespace

// A null environment is replaced with the system one. Only the global file is loaded here; project
// watchdogs come from `loadForProject`.
WatchdogManager::WatchdogManager(SessionManager* sessions, std::shared_ptr<WatchdogEnvironment> environment,
                                 FileOpener openFile, QObject* parent)
    : QObject(parent),
      sessions_(sessions),
      env_(environment ? std::move(environment) : std::make_shared<SystemWatchdogEnvironment>()),
      openFile_(std::move(openFile)) {
    // Set before `loadGlobal`, because `readFile` reads from `state.path`.
    global_.path = WatchdogStore::globalPath();
    watchdogs_ = loadGlobal();
    rescheduleTimers();
    // Without a session manager no state changes are observed and `sessionList` is empty, so no
    // watchdog fires.
    if (sessions) {
        NotificationCenter::shared().observe(
            kSessionStateDidChange, this, [this](const Notification&) { sessionsChanged(); }, sessions);
    }
}

// Releasing the timer tokens here stops every timer while `env_` and the rest of the manager still
// exist.
WatchdogManager::~WatchdogManager() { timers_.clear(); }

// ---- Files

std::optional<QList<Watchdog>> WatchdogManager::readFile(FileState& state, WatchdogScope scope,
                                                        const QString& shownName) {
    // Ok stores the list as last good and logs once if the file had been broken. Missing clears
    // both fields and returns none, leaving the fallback to the caller.
    const WatchdogStore::LoadResult r = WatchdogStore::load(state.path, scope);
    switch (r.status) {
    case ConfigDocument::Status::Ok:
        if (!state.error.isEmpty()) SystemLog::write(kTag, state.path + QStringLiteral(": reads fine again"));
        state.error.clear();
        state.lastGood = r.watchdogs;
        return r.watchdogs;
    case ConfigDocument::Status::Missing:
        state.error.clear();
        state.lastGood.reset();
        return std::nullopt;
    case ConfigDocument::Status::Invalid:
        break;
    }
    // Never rewritten while broken; what it gave last stays in use.
    const QString shown = shownName + QStringLiteral(": ") + r.error;
    // The same error seen on every reload is logged only once; only a changed message is logged
    // again.
    if (shown != state.error) {
        SystemLog::write(kTag, state.path + QStringLiteral(": ") + r.error +
                                   QStringLiteral(" (left as it is; not saved to until it is fixed)"));
        state.error = shown;
    }
    // This may be none if the file never read fine.
    return state.lastGood;
}

QList<Watchdog> WatchdogManager::loadGlobal() {
    // The defaults are used when there is no list: the file is missing, or it is broken and never
    // read fine.
    if (std::optional<QList<Watchdog>> list = readFile(global_, WatchdogScope::global, kGlobalName)) return *list;
    QList<Watchdog> defaults = WatchdogStore::defaultGlobalWatchdogs();
    // Only a missing file gets the defaults written; a broken one keeps the user's text.
    if (global_.error.isEmpty()) WatchdogStore::save(defaults, global_.path);
    global_.lastGood = defaults;
    return defaults;
}

// The global file is read again on every call. Project watchdogs are appended after the global
// ones, so menu indexes list global entries first.
void WatchdogManager::loadForProject(const std::optional<QString>& dir) {
    projectDir_ = dir;
    QList<Watchdog> list = loadGlobal();
    if (dir) {
        const QString path = WatchdogStore::projectPath(*dir);
        // The state is reset only for a new path; reloading the same broken file keeps its last
        // good list and its logged error.
        if (project_.path != path) project_ = FileState{path, {}, {}};
        if (std::optional<QList<Watchdog>> own = readFile(project_, WatchdogScope::project, kProjectName)) list += *own;
    } else {
        // Without a project, the project's error no longer appears in `configErrors`.
        project_ = FileState{};
    }
    watchdogs_ = list;
    rescheduleTimers();
    NotificationCenter::shared().post(kWatchdogsDidChange);
}

void WatchdogManager::saveIfDecodable(const QList<Watchdog>& list, FileState& state, WatchdogScope scope,
                                      const QString& shownName) {
    // Looked at again now: the user may have broken (or fixed) it since it was loaded.
    if (WatchdogStore::load(state.path, scope).status == ConfigDocument::Status::Invalid) {
        // The result is not used; this only refreshes the error message. The list is kept in
        // memory but not written.
        readFile(state, scope, shownName);
        state.lastGood = list;
        return;
    }
    // This also creates a file that was missing.
    WatchdogStore::save(list, state.path);
    state.error.clear();
    state.lastGood = list;
}

void WatchdogManager::persist() {
    QList<Watchdog> global, project;
    // Each entry goes to the list of its scope.
    for (const Watchdog& w : watchdogs_) (w.scope == WatchdogScope::global ? global : project) << w;
    // The global file is written even when its list is empty. The project file is written only
    // while a project directory is set.
    saveIfDecodable(global, global_, WatchdogScope::global, kGlobalName);
    if (projectDir_) saveIfDecodable(project, project_, WatchdogScope::project, kProjectName);
}

// Errors come global first, then project; the list is empty when both files read fine.
QStringList WatchdogManager::configErrors() const {
    QStringList errors;
    for (const FileState* s : {&global_, &project_})
        if (!s->error.isEmpty()) errors << s->error;
    return errors;
}

// Opens the global file only. A missing opener is logged the same way as a failed open.
void WatchdogManager::openConfigInEditor() {
    if (!openFile_ || !openFile_(global_.path))
        SystemLog::write(kTag, QStringLiteral("Could not open ") + global_.path);
}

// ---- Menu

void WatchdogManager::toggleWatchdog(const QUuid& id) {
    const auto it = std::find_if(watchdogs_.begin(), watchdogs_.end(), [&](const Watchdog& w) { return w.id == id; });
    // An unknown id is ignored, with no save and no notification.
    if (it == watchdogs_.end()) return;
    it->isEnabled = !it->isEnabled;
    // Only periodic watchdogs get a timer. Removing the token stops that watchdog's timer.
    if (it->isEnabled) startPeriodicTimerIfNeeded(*it);
    else timers_.remove(id);
    persist();
    NotificationCenter::shared().post(kWatchdogsDidChange);
}

// Each entry's `index` is its position in `watchdogs_`. The list ends with a separator and the
// edit entry, whose tooltip lists any file errors, one per line.
QList<AutomationMenuEntry> WatchdogManager::menuEntries() const {
    QList<AutomationMenuEntry> entries;
    for (int i = 0; i < watchdogs_.size(); ++i) {
        const Watchdog& w = watchdogs_.at(i);
        AutomationMenuEntry e;
        e.title = w.name;
        e.toolTip = watchdogSummary(w);
        e.checkable = true;
        e.checked = w.isEnabled;
        e.index = i;
        e.id = w.id;
        entries << e;
    }
    if (entries.isEmpty()) {
        AutomationMenuEntry none;
        none.kind = AutomationMenuEntry::Kind::Placeholder;
        none.title = QStringLiteral("No watchdogs");
        none.enabled = false;
        entries << none;
    }
    entries << AutomationMenuEntry{AutomationMenuEntry::Kind::Separator};
    AutomationMenuEntry edit;
    edit.kind = AutomationMenuEntry::Kind::EditFile;
    edit.title = QStringLiteral("Edit watchdogs.json\u2026");
    const QStringList errors = configErrors();
    edit.hasError = !errors.isEmpty();
    edit.toolTip = errors.join(QLatin1Char('\n'));
    entries << edit;
    return entries;
}

// ---- Triggers

QList<SessionRef> WatchdogManager::sessionList() const { return sessions_ ? sessions_->sessions : QList<SessionRef>(); }

void WatchdogManager::sessionsChanged() {
    const QList<SessionRef> sessions = sessionList();
    QSet<QUuid> seen;
    for (const SessionRef& session : sessions) {
        seen.insert(session->id);
        // A session not seen before counts as idle. A new session that already needs attention
        // fires at once; one that is idle fires nothing.
        const SessionState previous = previousStates_.value(session->id, SessionState::idle);
        const SessionState current = session->state;
        if (previous == current) continue;
        // Record first: a response must not see the same edge again if it re-enters.
        previousStates_.insert(session->id, current);
        // The loop runs over a copy, so a response that changes `watchdogs_` cannot disturb it.
        const QList<Watchdog> list = watchdogs_;
        for (const Watchdog& w : list) {
            if (!w.isEnabled) continue;
            if (w.sessionID && *w.sessionID != session->id) continue;
            bool fire = false;
            switch (w.trigger.kind) {
            case WatchdogTrigger::Kind::needsAttention: fire = current == SessionState::needsAttention; break;
            case WatchdogTrigger::Kind::idleAfterWork:
                // Example: generating → userInput fires; idle → userInput does not.
                fire = (previous == SessionState::generating || previous == SessionState::thinking) &&
                       current == SessionState::userInput;
                break;
            // Periodic watchdogs ignore state changes and fire from their timers instead.
            case WatchdogTrigger::Kind::periodic: break;
            }
            if (fire) executeResponse(w.response, session, w);
        }
    }
    // States of sessions that are gone are dropped, so a reappearing id starts again from idle.
    for (auto it = previousStates_.begin(); it != previousStates_.end();) {
        if (seen.contains(it.key())) ++it;
        else it = previousStates_.erase(it);
    }
}

void WatchdogManager::rescheduleTimers() {
    // Clearing the map releases every token, which stops all existing timers before the new ones
    // start.
    timers_.clear();
    for (const Watchdog& w : watchdogs_)
        if (w.isEnabled) startPeriodicTimerIfNeeded(w);
}

void WatchdogManager::startPeriodicTimerIfNeeded(const Watchdog& watchdog) {
    if (watchdog.trigger.kind != WatchdogTrigger::Kind::periodic) return;
    const QUuid id = watchdog.id;
    QPointer<WatchdogManager> self(this);
    // Example: 30 seconds gives 30000 ms, and 0 or a negative value gives 1000 ms. Inserting under
    // an existing id replaces the old token and stops its timer.
    timers_.insert(id, env_->startRepeatingTimer(std::max(1, watchdog.trigger.seconds) * 1000, [self, id] {
        if (self) self->firePeriodicWatchdog(id);
    }));
}

void WatchdogManager::firePeriodicWatchdog(const QUuid& id) {
    const auto it = std::find_if(watchdogs_.cbegin(), watchdogs_.cend(), [&](const Watchdog& w) { return w.id == id; });
    // The watchdog is looked up by id on every tick, so one that was removed or disabled does
    // nothing even if its timer fires.
    if (it == watchdogs_.cend() || !it->isEnabled) return;
    const Watchdog w = *it;
    // Fires for every session, or only the bound one, whatever its state.
    for (const SessionRef& session : sessionList()) {
        if (w.sessionID && *w.sessionID != session->id) continue;
        executeResponse(w.response, session, w);
    }
}

// ---- Responses

void WatchdogManager::executeResponse(const WatchdogResponse& response, const SessionRef& session,
                                      const Watchdog& watchdog) {
    if (!session) return;
    const QString prefix = QStringLiteral("[") + watchdog.name + QStringLiteral("] ") + session->name;
    // Delayed steps hold the session only weakly; if it has closed by then, nothing is typed.
    const std::weak_ptr<Session> weak = session;
    const std::shared_ptr<WatchdogEnvironment> env = env_;
    // Typing happens in a step of its own, never inside the state change that caused it.
    auto typeLater = [this, env, weak](const QString& text) {
        // With `this` as context, the step is dropped if the manager is destroyed before it runs.
        QTimer::singleShot(0, this, [env, weak, text] {
            if (const SessionRef s = weak.lock()) env->sendText(s, text);
        });
    };

    switch (response.kind) {
    case WatchdogResponse::Kind::sendText:
        appendLog(prefix + QStringLiteral(": sending text \"") + response.text + QStringLiteral("\""));
        typeLater(response.text);
        break;
    case WatchdogResponse::Kind::runCommand: {
        appendLog(prefix + QStringLiteral(": running command \"") + response.text + QStringLiteral("\""));
        QPointer<WatchdogManager> self(this);
        env->runShellCommand(response.text, this, [self, env, weak, prefix](const QString& output) {
            if (!self) return;
            // The trimmed output is logged and typed into the session, if it still exists;
            // `sendText` adds the carriage return.
            const QString trimmed = output.trimmed();
            self->appendLog(prefix + QStringLiteral(": command output: ") + trimmed);
            if (const SessionRef s = weak.lock()) env->sendText(s, trimmed);
        });
        break;
    }
    case WatchdogResponse::Kind::notify:
        appendLog(prefix + QStringLiteral(": sending notification"));
        env->notify(QStringLiteral("Watchdog: ") + watchdog.name,
                    QStringLiteral("Session \"") + session->name + QStringLiteral("\" triggered ") + watchdog.name,
                    NotificationManager::watchdogIdentifier());
        break;
    case WatchdogResponse::Kind::autoAccept:
        // The one safety rule: only ever type into a screen that shows a confirmation menu now.
        if (!env->showsConfirmMenu(session)) {
            appendLog(prefix + QStringLiteral(": auto-accept skipped \u2014 not an agent confirm menu"));
            return;
        }
        appendLog(prefix + QStringLiteral(": auto-accepting (sending '1')"));
        // "1" picks the first option of the numbered menu.
        typeLater(QStringLiteral("1"));
        break;
    }
}

void WatchdogManager::appendLog(const QString& message) {
    log_.append({QDateTime::currentDateTime(), message});
    SystemLog::write(kTag, message);
    // Example: with one entry over `kMaxLogEntries`, the single oldest entry is removed from the
    // front.
    if (log_.size() > kMaxLogEntries) log_.remove(0, log_.size() - kMaxLogEntries);
}
