/*
 * Keeps each project's agent sessions on disk and brings them back. records() turns a manager's
 * sessions into SavedSession entries, write() stores them through SessionsFile at the path
 * sessionsFilePath() picks, and restoreSessions() rebuilds tabs from that file. Autosave requests
 * reach the shared instance through installAutosave() and are debounced per project directory:
 * each request replaces the project's pending single-shot timer, and only the last one's timeout
 * writes the file, or deletes it when no agent session is left. Restoring keeps two tabs from
 * resuming one conversation or sharing one tab id.
 */
#include "sessions/SessionPersistence.h"

#include "core/Json.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/Text.h"
#include "observe/TranscriptClaims.h"
#include "sessions/AgentProvider.h"
#include "sessions/Session.h"
#include "sessions/SessionManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>
#include <QUuid>

// Built on the first call and never deleted; C++ runs the initializing lambda once, even when
// first calls race.
SessionPersistence& SessionPersistence::shared() {
    static SessionPersistence* instance = [] {
        auto* p = new SessionPersistence;
        // Its autosave timers run on the main thread, whoever asked first.
        if (QCoreApplication* app = QCoreApplication::instance()) p->moveToThread(app->thread());
        return p;
    }();
    return *instance;
}

void SessionPersistence::installAutosave() {
    // The handler looks up shared() each time it runs, so requests go to the shared instance
    // whichever instance called this.
    SessionManager::setAutosaveHandler([](SessionManager& manager) { shared().autosave(manager); });
}

SessionPersistence::SessionPersistence(std::optional<QString> configDir, QObject* parent)
    : QObject(parent), configDir_(std::move(configDir)) {}

SessionPersistence::~SessionPersistence() = default;

QString SessionPersistence::configDir() const { return configDir_.value_or(Paths::configDir()); }

QString SessionPersistence::sessionsFilePath(const QString& projectDir) const {
    const QString primary = SessionsFile::path(configDir(), projectDir);
    const QString distinct = configDir() + QLatin1Char('/') + SessionsFile::distinctFileName(projectDir);
    // A readable file at the usual name settles it: it is ours when its projectDir matches
    // exactly, otherwise another project holds it and we use the distinct name. Example: "/x/a b"
    // and "/x/a/b" both give sessions__x_a_b.json, and whichever saved first keeps that name.
    if (const auto file = SessionsFile::load(primary)) return file->projectDir == projectDir ? primary : distinct;
    // The usual name is free (or unreadable): it is ours, unless this project moved to its
    // distinct name while another project held the usual one.
    const auto moved = SessionsFile::load(distinct);
    return moved && moved->projectDir == projectDir ? distinct : primary;
}

void SessionPersistence::setSessionResume(std::optional<AgentSessionResume> resume) {
    sessionResume_ = std::move(resume);
}

QList<SavedSession> SessionPersistence::records(const SessionManager& manager) {
    QList<SavedSession> list;
    for (const SessionRef& s : manager.sessions) {
        // Null refs, sessions without an agent and agents with id "shell" are skipped; all others
        // keep the manager's order, in any state.
        if (!s || !s->agent || s->agent->id() == QLatin1StringView("shell")) continue;
        SavedSession saved;
        saved.name = s->name;
        saved.worktreePath = s->worktreePath;
        saved.agentType = s->agent->id();
        saved.isOrchestrator = s->isOrchestrator;
        saved.agentSessionID = s->agentSessionID;
        saved.transcriptPath = s->agentTranscriptPath;
        // Only SessionState::exited counts as exited; restoreSessions() recreates such a tab
        // without resuming it.
        saved.exited = s->state == SessionState::exited;
        // Saved as text so restoreSessions() can give the tab the same id again.
        saved.tabID = uuidText(s->id);
        list.append(saved);
    }
    return list;
}

void SessionPersistence::write(const QString& projectDir, const QList<SavedSession>& records) {
    const QString path = sessionsFilePath(projectDir);
    // When load() fails, whatever is at the path goes to Json::setAside before anything overwrites
    // it, and a false return stops the write.
    if (!SessionsFile::load(path) && !Json::setAside(path, u"SessionPersistence")) return;
    if (!SessionsFile{projectDir, records}.write(path)) {
        SystemLog::write(u"SessionPersistence", QStringLiteral("could not write %1").arg(path));
        return;
    }
    // Emitted only after a successful write, with the project directory rather than the file path.
    emit sessionsWritten(projectDir);
}

void SessionPersistence::saveSessions(SessionManager& manager) {
    const QList<SavedSession> list = records(manager);
    // An empty list writes nothing, so a manager with only shell tabs leaves an earlier file in
    // place; autosaveFired() deletes it instead.
    if (list.isEmpty()) return;
    // Without a project directory, the current working directory becomes the project key.
    write(manager.projectDir.value_or(QDir::currentPath()), list);
}

void SessionPersistence::autosave(SessionManager& manager, std::optional<double> delay) {
    const double delaySeconds = delay.value_or(autosaveDelay_);
    // Timers are keyed by project directory, so a manager without one has nothing to schedule.
    if (!manager.projectDir) return;
    const QString projectDir = *manager.projectDir;
    // Debounce: deleting the earlier timer also drops its connection. With a 1 s delay, requests
    // at 0, 0.3 and 0.6 s give one write at 1.6 s.
    if (QTimer* pending = autosaveTimers_.take(projectDir)) delete pending;

    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    // Coarse timers may fire up to 5% early; the write waits the whole delay.
    timer->setTimerType(Qt::PreciseTimer);
    // Seconds become whole milliseconds by truncation: 1.0 gives 1000, 0.0015 gives 1.
    timer->setInterval(int(delaySeconds * 1000));
    // The manager may be destroyed before the timer fires; the QPointer then reads null and
    // autosaveFired() skips the save.
    const QPointer<SessionManager> weakManager(&manager);
    connect(timer, &QTimer::timeout, this,
            [this, timer, weakManager, projectDir] { autosaveFired(timer, weakManager, projectDir); });
    // Two managers of one project share this slot, so only the manager that asked last is saved.
    autosaveTimers_.insert(projectDir, timer);
    timer->start();
}

void SessionPersistence::autosaveFired(QTimer* timer, const QPointer<SessionManager>& manager,
                                       const QString& projectDir) {
    // Removes the entry only while it still names this timer, so a newer request's timer is left
    // in place.
    if (autosaveTimers_.value(projectDir) == timer) autosaveTimers_.remove(projectDir);
    // deleteLater, because this runs inside the timer's own timeout signal.
    timer->deleteLater();
    if (!manager) return;
    const QList<SavedSession> list = records(*manager);
    // With no agent session left, the project's own file is removed, unlike saveSessions(), which
    // leaves it.
    if (list.isEmpty()) clearSavedSessions(projectDir);
    else write(projectDir, list);
}

bool SessionPersistence::autosavePending(const QString& projectDir) const {
    // A timer already deleted reads as not pending, because its QPointer has cleared itself.
    return !autosaveTimers_.value(projectDir).isNull();
}

bool SessionPersistence::hasSessionsToRestore(const QString& projectDir) const {
    const auto file = SessionsFile::load(sessionsFilePath(projectDir));
    return file && file->projectDir == projectDir && !file->sessions.isEmpty();
}

void SessionPersistence::restoreSessions(const QString& projectDir, SessionManager& manager) {
    const auto file = SessionsFile::load(sessionsFilePath(projectDir));
    if (!file || file->projectDir != projectDir || file->sessions.isEmpty()) return;
    const AgentSessionResume resume = sessionResume_.value_or(AgentSessionResume::standard());

    QSet<QUuid> idsInUse;
    // One conversation goes on in one tab: a second record of it (or one a live tab already
    // follows) starts fresh instead of resuming it a second time.
    QSet<QString> conversationsInUse;
    // Tabs already open are counted first, so restored tabs cannot collide with them. Conversation
    // keys are agent id, ':' and the agent's session id, e.g. "a:123".
    for (const SessionRef& s : manager.sessions) {
        idsInUse.insert(s->id);
        if (s->agentSessionID) conversationsInUse.insert(s->agent->id() + QLatin1Char(':') + *s->agentSessionID);
    }

    for (const SavedSession& saved : file->sessions) {
        // A worktree that is gone takes its conversation with it: start fresh in the project.
        std::optional<QString> worktree;
        bool worktreeGone = false;
        // No saved worktree means the project directory; a saved one that is no longer a directory
        // sets worktreeGone and also falls back to the project.
        if (saved.worktreePath) {
            if (QFileInfo(*saved.worktreePath).isDir()) worktree = saved.worktreePath;
            else worktreeGone = true;
        }
        // A record without agentType gets the registry's default provider.
        const AgentProviderRef agent =
            AgentRegistry::provider(saved.agentType.value_or(AgentRegistry::defaultProvider()->id()));
        const QString conversation = agent->id() + QLatin1Char(':') + saved.agentSessionID.value_or(QString());
        // Needs a saved id: records without one all share the key "<agent>:" but are never counted
        // as taken.
        const bool taken = saved.agentSessionID && conversationsInUse.contains(conversation);
        // An empty LaunchPlan starts the agent fresh: no launch args, banner or transcript.
        AgentSessionResume::LaunchPlan plan =
            (worktreeGone || saved.exited || taken)
                ? AgentSessionResume::LaunchPlan{}
                : resume.launchPlan(*agent, saved.agentSessionID, saved.transcriptPath, worktree.value_or(projectDir));
        // Kept from the watchers of the tabs made before this one, until this tab's own takes it.
        TranscriptClaims::Owner reservation = 0;
        if (plan.transcript) {
            reservation = TranscriptClaims::shared().reserve(*plan.transcript);
            if (!reservation) plan = {};  // a live session follows that file already
        }
        // Only a plan that resumes (non-empty args) claims the conversation, so a later duplicate
        // record starts fresh.
        if (!plan.args.isEmpty()) conversationsInUse.insert(conversation);

        // Tab ids name sessions to the orchestration tools: never two alike in one window.
        QUuid id = saved.tabID ? QUuid::fromString(*saved.tabID) : QUuid();
        // A missing, unparsable (null) or already used tab id is replaced with a new random one.
        if (id.isNull() || idsInUse.contains(id)) id = QUuid::createUuid();
        idsInUse.insert(id);

        SessionManager::CreateOptions options;
        options.name = saved.name;
        options.worktreePath = worktree.value_or(projectDir);
        options.agent = agent;
        options.launchArgs = plan.args;
        options.launchBanner = plan.banner;
        options.orchestrator = saved.isOrchestrator;
        // Each creation activates its tab, so the last record ends up active.
        options.activate = true;
        options.id = id;
        const SessionRef session = manager.createSession(options);
        // A resumed (or attached) session goes on with the same conversation: keep its id, so the
        // save that follows does not forget it before the agent writes to its transcript again.
        if (!plan.args.isEmpty()) {
            session->agentSessionID = saved.agentSessionID;
            session->agentTranscriptPath = saved.transcriptPath;
        }
        // The reservation is withdrawn only after this tab's watcher has been told to follow the
        // transcript.
        if (reservation) {
            if (session->usageWatcher) session->usageWatcher->resumeConversation(*plan.transcript);
            TranscriptClaims::shared().withdraw(reservation);
        }
    }
}

void SessionPersistence::clearSavedSessions(const QString& projectDir) {
    const QString path = sessionsFilePath(projectDir);
    const auto file = SessionsFile::load(path);
    // An unreadable file, or one of another project, is left as it is.
    if (!file || file->projectDir != projectDir) return;
    QFile::remove(path);
}

void SessionPersistence::saveForQuit(const QList<SessionManager*>& managers) {
    for (SessionManager* manager : managers) {
        if (!manager) continue;
        saveSessions(*manager);
        // Watchers are stopped only after the save, from the last tab to the first.
        for (qsizetype i = manager->sessions.size() - 1; i >= 0; --i) {
            const SessionRef& s = manager->sessions.at(i);
            if (s && s->usageWatcher) s->usageWatcher->stop();
        }
    }
}
