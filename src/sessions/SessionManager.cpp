/*
 * Owns a window's sessions and carries each one from creation to teardown. createSession picks a
 * name and id, wires the state monitor and terminal, and builds the environment, command text and
 * optional sandbox wrapping through SessionLaunch. It also connects exit handling, starts the
 * child and observation, then appends the session and updates the active index. Process-wide hooks
 * (autosave, crown arguments and release, sandbox launcher, view maker) live in function-local
 * statics, and each setter returns the hook it replaced. closeSession and endAllSessions both tear
 * down through endSession, while the destructor only cuts exit handling and releases crowns. Every
 * list change goes through postListChanged, which also requests an autosave.
 */
#include "sessions/SessionManager.h"

#include "core/AppSettings.h"
#include "core/NotificationNames.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/Text.h"
#include "observe/SessionObservation.h"
#include "sessions/AgentStateMonitor.h"
#include "sessions/SandboxLauncher.h"
#include "sessions/SessionNamer.h"
#include "sessions/terminal/TerminalSurface.h"

#include <QSet>
#include <QTimer>
#include <utility>

namespace {

// A QPointer turns null when the registered manager is destroyed, which makes current() fall back
// to the process-wide one.
QPointer<SessionManager>& currentManager() {
    static QPointer<SessionManager> manager;
    return manager;
}

SessionManager::AutosaveHandler& autosaveHandler() {
    static SessionManager::AutosaveHandler handler;
    return handler;
}

SessionManager::CrownArguments& crownArguments() {
    static SessionManager::CrownArguments provider;
    return provider;
}

SessionManager::CrownRelease& crownRelease() {
    static SessionManager::CrownRelease release;
    return release;
}

// Only orchestrator sessions hold a crown, and nothing happens when no release hook is installed.
void releaseCrown(const Session& s) {
    if (s.isOrchestrator && crownRelease()) crownRelease()(s.id);
}

// A non-owning pointer; the installer keeps the launcher alive.
const SandboxLauncher*& sandboxLauncher() {
    static const SandboxLauncher* launcher = nullptr;
    return launcher;
}

SessionManager::TerminalViewMaker& terminalViewMaker() {
    static SessionManager::TerminalViewMaker maker;
    return maker;
}

// A plain terminal tab restarts its shell only while its manager still holds it.
bool held(const Session* s) { return s && s->manager && s->manager->indexOf(s->id) >= 0; }

}  // namespace

SessionManager::SessionManager(QObject* parent) : QObject(parent) {}

// Disconnecting the terminal from the session stops the processEnded handlers. Clearing manager
// makes held() false for any shell-restart timer already queued.
SessionManager::~SessionManager() {
    // The window is going away with its tabs: no exit handling for children ended by that.
    for (const SessionRef& s : sessions) {
        s->terminal()->disconnect(s.get());
        s->manager = nullptr;
        releaseCrown(*s);
    }
}

SessionManager* SessionManager::current() {
    if (SessionManager* m = currentManager().data()) return m;
    // Created on the first call made without a current manager, then reused.
    static SessionManager* const fallback = new SessionManager;  // process-wide, never destroyed
    return fallback;
}

void SessionManager::setCurrent(SessionManager* manager) { currentManager() = manager; }

// Returning the previous handler lets a caller put it back when done.
SessionManager::AutosaveHandler SessionManager::setAutosaveHandler(AutosaveHandler handler) {
    return std::exchange(autosaveHandler(), std::move(handler));
}

SessionManager::CrownArguments SessionManager::setCrownArguments(CrownArguments provider) {
    return std::exchange(crownArguments(), std::move(provider));
}

SessionManager::CrownRelease SessionManager::setCrownRelease(CrownRelease release) {
    return std::exchange(crownRelease(), std::move(release));
}

const SandboxLauncher* SessionManager::setSandboxLauncher(const SandboxLauncher* launcher) {
    return std::exchange(sandboxLauncher(), launcher);
}

const SandboxLauncher* SessionManager::confinementLauncher() {
    return sandboxLauncher() ? sandboxLauncher() : SandboxLauncher::platformDefault();
}

SessionManager::TerminalViewMaker SessionManager::setTerminalViewMaker(TerminalViewMaker maker) {
    return std::exchange(terminalViewMaker(), std::move(maker));
}

// These wrappers use the default PlatformPaths::current() and UserAccount::current() arguments.
QString SessionManager::resolveShellPath(const SessionLaunch::Environment& parentEnv) {
    return SessionLaunch::resolveShellPath(parentEnv);
}

SessionLaunch::Environment SessionManager::childEnvironment(const SessionLaunch::Environment& parentEnv,
                                                            const QString& shell) {
    return SessionLaunch::childEnvironment(parentEnv, shell);
}

QString SessionManager::tmuxSessionName(const QString& directory) {
    return SessionLaunch::tmuxSessionName(directory);
}

SessionRef SessionManager::createSession(const CreateOptions& o) {
    const AgentProviderRef agent = o.agent ? o.agent : AgentRegistry::defaultProvider();

    // Name and identity
    QString name;
    if (o.name) {
        name = *o.name;
    } else {
        QSet<QString> taken;
        for (const SessionRef& s : sessions) taken.insert(s->name);
        name = SessionNamer::next(taken, int(sessions.size()) + 1, AppSettings::prioritySessionNames());
    }
    // Taking the id from the options lets a restored session keep its id.
    const auto session = std::make_shared<Session>(o.id.value_or(QUuid::createUuid()), name, o.worktreePath, agent);
    // The monitor's callback holds only a weak pointer. The session owns the monitor, so a strong
    // capture would keep both alive forever.
    const std::weak_ptr<Session> weak = session;

    session->stateMonitor = agent->makeStateMonitor();
    // A null monitor from the provider is replaced, so later calls never need a null check.
    if (!session->stateMonitor) session->stateMonitor = std::make_shared<NullStateMonitor>();
    session->stateMonitor->setOnStateChange([weak](SessionState next) { Session::monitorReported(weak, next); });
    session->manager = this;

    QStringList launchArgs = o.launchArgs;
    if (o.orchestrator) {
        session->isOrchestrator = true;
        // Seam: the orchestrator launch configuration installs the crown arguments provider;
        // without one the orchestrator starts as a plain agent.
        if (!o.launchBanner && crownArguments()) {
            if (const auto crown = crownArguments()(session->id)) {
                launchArgs << *crown;
            } else {
                SystemLog::write(u"Orchestration",
                                 QStringLiteral("control socket not ready \u2014 launching plain agent (no crown)"));
            }
        }
    }

    // The terminal, and the view the window layer attaches to it
    TerminalHost* terminal = session->terminal();
    if (terminalViewMaker()) terminalViewMaker()(*session);
    Session* raw = session.get();
    // Using the session as the connection context makes Qt drop this connection when the session
    // object is destroyed.
    connect(terminal, &TerminalHost::received, raw, [raw](QByteArrayView bytes) { raw->stateMonitor->feed(bytes); });
    // The QPointer makes the provider return an empty string once the terminal is gone.
    session->stateMonitor->setScreenProvider([t = QPointer<TerminalHost>(terminal)] {
        return t ? t->surface()->screenText() : QString();
    });

    // Environment, command text and arguments
    const SessionLaunch::Environment parentEnv = SessionLaunch::currentEnvironment();
    const QString shell = resolveShellPath(parentEnv);
    SessionLaunch::Environment env = childEnvironment(parentEnv, shell);
    SessionLaunch::addSessionVariables(env, {session->id, name, agent->id(), o.worktreePath, o.orchestrator});
    // The program is resolved against the child's PATH, so the table's prefixes take part in the
    // lookup.
    const QString launchCommand = agent->resolveLaunchCommand(env.value(QStringLiteral("PATH")));

    const std::optional<QString> directory = SessionLaunch::sessionDirectory(o.worktreePath, projectDir);
    // This repeats the case in which commandText builds the tmux script, so only those tabs get a
    // tmux name. Other tabs keep an empty tmuxSession.
    if (agent->id() == QLatin1String("shell") && directory && !o.command) {
        // A second terminal in one directory gets a tmux session of its own instead of mirroring
        // the first tab's.
        QSet<QString> inUse;
        for (const SessionRef& s : sessions) inUse.insert(s->tmuxSession);
        session->tmuxSession = SessionLaunch::freeTmuxSessionName(*directory, inUse);
    }
    const std::optional<QString> text =
        SessionLaunch::commandText({o.command, agent->id(), directory, launchCommand, launchArgs, o.initialPrompt,
                                    o.launchBanner, shell, session->tmuxSession});
    QString executable = shell;
    QStringList arguments = SessionLaunch::shellArguments(text);

    // Confinement needs both a repository root and a worktree; otherwise the shell runs directly.
    if (o.sandboxRepoRoot && o.worktreePath) {
        const SandboxProfile::Command confined = Sandbox::confine(
            *o.worktreePath, *o.sandboxRepoRoot, parentEnv.value(QStringLiteral("HOME")), executable, arguments,
            confinementLauncher());
        executable = confined.executable;
        arguments = confined.args;
    }
    // Stored so a shell restart reuses exactly the same executable, arguments and environment.
    session->launch_ = {executable, arguments, SessionLaunch::environmentList(env)};

    // Exit handling
    if (agent->id() == QLatin1String("shell")) {
        connect(terminal, &TerminalHost::processEnded, raw, [raw] {
            if (!held(raw)) return;
            QTimer::singleShot(kShellRestartDelayMs, raw, [raw] {
                if (!held(raw)) return;
                const Session::Launch& l = raw->launch();
                if (!raw->terminal()->start(l.executable, l.arguments, l.environment))
                    SystemLog::write(u"SessionManager", QStringLiteral("could not restart the shell of %1: %2")
                                                            .arg(raw->name, raw->terminal()->errorString()));
            });
        });
    } else {
        // Queued, so processExited runs after the terminal's signal emission has returned.
        connect(terminal, &TerminalHost::processEnded, raw, [raw](std::optional<int> code) {
            QMetaObject::invokeMethod(raw, [raw, code] { raw->processExited(code); }, Qt::QueuedConnection);
        });
    }

    // Start the child
    if (!terminal->start(executable, arguments, session->launch_.environment)) {
        SystemLog::write(u"SessionManager", QStringLiteral("could not start %1 for %2: %3")
                                                .arg(executable, name, terminal->errorString()));
        // An agent that never ran has ended, rather than sitting idle forever.
        if (agent->id() != QLatin1String("shell"))
            QMetaObject::invokeMethod(raw, [raw] { raw->processExited(std::nullopt); }, Qt::QueuedConnection);
    }

    // Observation
    const QString observed = observationDirectory(o.worktreePath, projectDir);
    // Observation starts even when the child failed to start.
    session->stateMonitor->start(observed);
    session->startUsageWatcher(observed);

    sessions.append(session);
    session->resolveBranch();

    // Computed before the index changes, since activeSessionIndex is no longer negative
    // afterwards. A first tab created with activate false still posts the notification.
    const bool activates = o.activate || activeSessionIndex < 0;
    activeSessionIndex = SessionIndexes::activeIndexAfterCreate(o.activate, activeSessionIndex, int(sessions.size()));
    postListChanged();
    if (activates) NotificationCenter::shared().post(kActiveSessionDidChange, this);
    return session;
}

// endSession runs before removal; manager is cleared after it, so a pending restart timer sees
// held() false. The local reference keeps the session alive until this method returns. The
// active-change notice is posted even when another tab closed.
void SessionManager::closeSession(int index) {
    if (index < 0 || index >= sessions.size()) return;
    const SessionRef s = sessions.at(index);
    endSession(*s);
    sessions.removeAt(index);
    s->manager = nullptr;
    activeSessionIndex = SessionIndexes::activeIndexAfterClose(activeSessionIndex, index, int(sessions.size()));
    postListChanged();
    NotificationCenter::shared().post(kActiveSessionDidChange, this);
}

// Order matters: observation stops first, and the terminal is disconnected before the hang-up so
// the resulting exit triggers neither a shell restart nor processExited.
void SessionManager::endSession(Session& s) {
    if (s.usageWatcher) s.usageWatcher->stop();
    s.stateMonitor->stop();
    s.terminal()->disconnect(&s);
    s.terminal()->terminate(hangUpGraceMs);
    releaseCrown(s);
}

void SessionManager::endAllSessions() {
    for (const SessionRef& s : sessions) endSession(*s);
}

// The options are copied before closeSession drops the old session. The command, prompt, launch
// arguments, banner, sandbox root and id are not carried over. The old tab's tmux name is no
// longer in use, so a plain tab gets the first free name again.
void SessionManager::restartSession(const QUuid& id) {
    const int index = indexOf(id);
    if (index < 0) return;
    const SessionRef old = sessions.at(index);
    CreateOptions o;
    o.name = old->name;
    o.worktreePath = old->worktreePath;
    o.agent = old->agent;
    o.orchestrator = old->isOrchestrator;
    o.activate = true;
    closeSession(index);
    createSession(o);
}

void SessionManager::renameSession(const QUuid& id, const QString& name) {
    const SessionRef s = session(id);
    if (!s) return;
    s->name = Session::cappedName(name);
    postListChanged();
}

SessionRef SessionManager::activeSession() const {
    // An index of -1, or one left stale past the end, gives null.
    if (activeSessionIndex < 0 || activeSessionIndex >= sessions.size()) return nullptr;
    return sessions.at(activeSessionIndex);
}

SessionRef SessionManager::session(const QUuid& id) const {
    const int index = indexOf(id);
    return index < 0 ? nullptr : sessions.at(index);
}

// A linear search in tab order; the first match wins.
int SessionManager::indexOf(const QUuid& id) const {
    for (qsizetype i = 0; i < sessions.size(); ++i)
        if (sessions.at(i)->id == id) return int(i);
    return -1;
}

void SessionManager::notifyOrchestrator(const SessionRef& s, const OrchestratorNotify::Event& event) {
    // Nothing is sent when auto-notify is off or the event produces no message.
    if (!s || !AppSettings::orchestratorAutoNotify()) return;
    const std::optional<QString> text =
        OrchestratorNotify::message(event, s->parentOrchestratorId.has_value(), s->name, uuidText(s->id));
    if (!text) return;
    if (s->parentOrchestratorId) {
        const SessionRef crown = session(*s->parentOrchestratorId);
        // Text goes only to a parent that is still listed, is an orchestrator and has not exited.
        // Every other case, including a session with no parent, falls through to the failure
        // trace.
        if (crown && crown->isOrchestrator && crown->state != SessionState::exited) {
            OrchTrace::log(QStringLiteral("notify crown %1: %2").arg(crown->name, *text));
            crown->sendText(*text, true);
            return;
        }
    }
    OrchTrace::log(QStringLiteral("crown lookup failed for child %1 (%2)").arg(s->name, event.description()));
}

// Both list notifications go out before the autosave request, so views update before persistence
// is asked to save.
void SessionManager::postListChanged() {
    NotificationCenter::shared().post(kSessionListDidChange, this);
    NotificationCenter::shared().post(kSessionsDidChange, this);
    requestAutosave();
}

void SessionManager::requestAutosave() {
    // Session persistence installs the handler and saves 1 s after the last request.
    if (autosaveHandler()) autosaveHandler()(*this);
}
