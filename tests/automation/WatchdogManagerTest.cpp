/*
 * Tests WatchdogManager, which reacts to session state changes and periodic timers by typing text,
 * running shell commands, posting notifications or auto-accepting confirm menus. All outside
 * effects go through a FakeEnvironment that records them and lets the test finish shell runs and
 * timer ticks by hand. A Fixture writes the global watchdogs.json before the manager is made and
 * posts session state changes the way the session manager does. Typed text and auto-accept
 * responses arrive on a later event loop step, so tests call drainMain before checking them, while
 * notifications and shell starts are recorded at once.
 */
#include "automation/WatchdogManager.h"

#include "AutomationTestSupport.h"
#include "automation/WatchdogEnvironment.h"
#include "automation/WatchdogStore.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/Text.h"
#include "sessions/SessionManager.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

using S = SessionState;

// Records what watchdogs do; timers and shell runs complete only when the test says so.
class FakeEnvironment final : public WatchdogEnvironment {
public:
    // A timer counts as running while the manager keeps the shared token it was given; dropping
    // that token is how the manager stops it.
    struct Timer {
        int intervalMs;
        std::function<void()> tick;
        std::weak_ptr<void> token;
        bool running() const { return !token.expired(); }
    };
    // Shell runs are only recorded; the test calls done later with the output it wants the command
    // to have produced.
    struct ShellRun {
        QString command;
        QPointer<QObject> context;
        std::function<void(const QString&)> done;
    };

    // Each send is recorded as "session name: text", which the tests compare in order.
    void sendText(const SessionRef& session, const QString& text) override { typed << session->name + ": " + text; }
    // A session shows a confirm menu only if the test put its id in confirmMenu, which decides
    // whether auto-accept acts.
    bool showsConfirmMenu(const SessionRef& session) override { return confirmMenu.contains(session->id); }
    void notify(const QString& title, const QString& body, const QString& identifier) override {
        notes << QStringList{title, body, identifier};
    }
    void runShellCommand(const QString& command, QObject* context, std::function<void(const QString&)> done) override {
        shell << ShellRun{command, context, std::move(done)};
    }
    // The returned token is the manager's handle; the fake keeps only a weak reference so it can
    // tell when the manager let go.
    std::shared_ptr<void> startRepeatingTimer(int intervalMs, std::function<void()> onTick) override {
        auto token = std::make_shared<int>(0);
        timers << Timer{intervalMs, std::move(onTick), token};
        return token;
    }
    // Lists the intervals of live timers in creation order, so a restarted timer appears after
    // older ones.
    QList<int> runningIntervals() const {
        QList<int> out;
        for (const Timer& t : timers)
            if (t.running()) out << t.intervalMs;
        return out;
    }

    QStringList typed;
    QSet<QUuid> confirmMenu;
    QList<QStringList> notes;
    QList<ShellRun> shell;
    QList<Timer> timers;
};

// Builds one watchdog entry with a new UUID; keys in extra are added or override the basic ones.
QJsonObject dog(const QString& name, const QString& trigger, const QString& response, bool enabled = true,
                const QJsonObject& extra = {}) {
    QJsonObject o{{"id", uuidText(QUuid::createUuid())},
                  {"name", name},
                  {"isEnabled", enabled},
                  {"trigger", trigger},
                  {"response", response}};
    for (auto it = extra.begin(); it != extra.end(); ++it) o.insert(it.key(), it.value());
    return o;
}

// Wraps entries under the "watchdogs" key, the shape the store expects.
QByteArray file(const QJsonArray& dogs) {
    return QJsonDocument(QJsonObject{{"watchdogs", dogs}}).toJson();
}

// Runs a few rounds of pending events so responses queued by the manager have run before
// assertions.
void drainMain() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

struct Fixture {
    TempHome home;
    LogCapture log;
    SessionManager sessions;
    std::shared_ptr<FakeEnvironment> env = std::make_shared<FakeEnvironment>();
    RecordingDesktop desktop;
    // Declared after home, so the path resolves inside the temporary home.
    QString globalPath = WatchdogStore::globalPath();

    // Without an array no file is written, which lets a test check that the manager writes
    // defaults.
    explicit Fixture(const std::optional<QJsonArray>& global = std::nullopt) {
        if (global) writeTextFile(globalPath, file(*global));
    }
    std::unique_ptr<WatchdogManager> make() { return std::make_unique<WatchdogManager>(&sessions, env, desktop.opener()); }
    // Adds a session with no worktree, sets its state without posting anything, and links it to
    // the session manager.
    SessionRef add(const QString& name, S state = S::idle) {
        auto s = std::make_shared<Session>(QUuid::createUuid(), name, std::nullopt, AgentRegistry::defaultProvider());
        s->state = state;
        s->manager = &sessions;
        sessions.sessions << s;
        return s;
    }
    // Posts the state change with the session id, which is how the manager learns about
    // transitions.
    void setState(const SessionRef& s, S state) {
        s->state = state;
        NotificationCenter::shared().post(kSessionStateDidChange, &sessions, {{kSessionIDKey, s->id}});
    }
};

}  // namespace

// needsAttention fires on entering that state, including the first time a session is seen in it;
// idleAfterWork fires only on going from thinking or generating to userInput. The disabled entry
// never fires, and the periodic one never ticks here.
TEST(WatchdogManager, EdgeTriggersFireOnTransitionsOnly) {
    struct Case {
        const char* what;
        std::optional<S> from;  // none: first seen in `to`
        S to;
        QStringList expected;
    };
    const QList<Case> cases = {
        {"first seen needing attention", std::nullopt, S::needsAttention, {"w: attention"}},
        {"first seen waiting for input", std::nullopt, S::userInput, {}},
        {"thinking to input", S::thinking, S::userInput, {"w: finished"}},
        {"generating to input", S::generating, S::userInput, {"w: finished"}},
        {"generating to idle", S::generating, S::idle, {}},
        {"idle to input", S::idle, S::userInput, {}},
        {"staying in needsAttention", S::needsAttention, S::needsAttention, {}},
        {"generating to needsAttention", S::generating, S::needsAttention, {"w: attention"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f(QJsonArray{dog("A", "needsAttention", "sendText", true, {{"responseText", "attention"}}),
                             dog("F", "idleAfterWork", "sendText", true, {{"responseText", "finished"}}),
                             dog("Off", "needsAttention", "sendText", false, {{"responseText", "never"}}),
                             dog("P", "periodic", "sendText", true, {{"responseText", "tick"}})});
        auto m = f.make();
        // The session starts in the case's from state, or straight in to, so a case with no from
        // is first seen when the to notification arrives.
        SessionRef s = f.add("w", c.from.value_or(c.to));
        if (c.from) f.setState(s, *c.from);
        drainMain();
        // Anything fired while reaching the from state is discarded, so only the tested transition
        // counts.
        f.env->typed.clear();
        f.setState(s, c.to);
        // Responses must not run inside the notification handler; they come only after drainMain.
        EXPECT_TRUE(f.env->typed.isEmpty()) << "typed inside the state notification";
        drainMain();
        EXPECT_EQ(f.env->typed, c.expected);
    }
}

// Notifications are recorded without draining, so each fire shows up at once in notes.
TEST(WatchdogManager, LeavingAndReenteringFiresAgainAndGoneSessionsAreForgotten) {
    Fixture f(QJsonArray{dog("A", "needsAttention", "notify")});
    auto m = f.make();
    SessionRef s = f.add("w");
    f.setState(s, S::needsAttention);
    // Repeating the same state is no edge, so only the first and the re-entry after generating
    // fire: two notes.
    f.setState(s, S::needsAttention);
    f.setState(s, S::generating);
    f.setState(s, S::needsAttention);
    EXPECT_EQ(f.env->notes.size(), 2);

    // Removing the session and reporting the change makes the manager forget it; re-added, it is
    // first seen in needsAttention, which fires a third time.
    f.sessions.sessions.clear();
    m->sessionsChanged();
    f.sessions.sessions << s;  // back again: first seen anew, so needsAttention is a new edge
    m->sessionsChanged();
    EXPECT_EQ(f.env->notes.size(), 3);
}

// A period of 0 seconds runs every 1000 ms, a missing period defaults to 30 s, and a disabled
// periodic watchdog has no timer.
TEST(WatchdogManager, PeriodicTimersUseTheirPeriodAndFollowToggles) {
    Fixture f(QJsonArray{dog("Zero", "periodic", "sendText", true, {{"periodSeconds", 0}, {"responseText", "z"}}),
                         dog("Default", "periodic", "notify"),
                         dog("Five", "periodic", "notify", false, {{"periodSeconds", 5}})});
    auto m = f.make();
    EXPECT_EQ(f.env->runningIntervals(), (QList<int>{1000, 30000}));

    f.add("one");
    f.add("two");
    // timers[0] belongs to Zero; one tick types its text into every session.
    f.env->timers[0].tick();
    drainMain();
    EXPECT_EQ(f.env->typed, (QStringList{"one: z", "two: z"}));

    const QUuid zero = m->watchdogs()[0].id;
    // Switching Zero off drops its token; switching Five on starts a 5000 ms timer after the
    // default one.
    m->toggleWatchdog(zero);
    EXPECT_FALSE(f.env->timers[0].running());
    m->toggleWatchdog(m->watchdogs()[2].id);
    EXPECT_EQ(f.env->runningIntervals(), (QList<int>{30000, 5000}));
    // Firing a watchdog that is now off does nothing, so typed keeps its two entries.
    m->firePeriodicWatchdog(zero);  // a tick that was already queued when it was switched off
    drainMain();
    EXPECT_EQ(f.env->typed.size(), 2);
}

// Fires four periodic watchdogs, one for each response kind, against two sessions, of which only
// menu shows a confirm menu.
TEST(WatchdogManager, EachResponseActsAndLogs) {
    Fixture f(QJsonArray{dog("Say", "periodic", "sendText", true, {{"responseText", "go on"}}),
                         dog("Cmd", "periodic", "runCommand", true, {{"responseText", "git status"}}),
                         dog("Note", "periodic", "notify"),
                         dog("Accept", "periodic", "autoAccept")});
    auto m = f.make();
    SessionRef menu = f.add("menu");
    SessionRef error = f.add("error");
    f.env->confirmMenu.insert(menu->id);
    for (const Watchdog& w : m->watchdogs()) m->firePeriodicWatchdog(w.id);

    // The shell's output, trimmed, is typed once it arrives.
    ASSERT_EQ(f.env->shell.size(), 2);
    EXPECT_EQ(f.env->shell[0].command, QStringLiteral("git status"));
    // Output is trimmed before typing, so "\n  clean \n\n" becomes "clean"; empty output still
    // types an empty line.
    f.env->shell[0].done(QStringLiteral("\n  clean \n\n"));
    f.env->shell[1].done(QString());
    drainMain();

    // The shell's completion types at once; sendText and autoAccept wait for a step of their own.
    EXPECT_EQ(f.env->typed, (QStringList{"menu: clean", "error: ", "menu: go on", "error: go on", "menu: 1"}));
    ASSERT_EQ(f.env->notes.size(), 2);
    EXPECT_EQ(f.env->notes[0][0], QStringLiteral("Watchdog: Note"));
    EXPECT_EQ(f.env->notes[0][1], QStringLiteral("Session \"menu\" triggered Note"));
    // Notification identifiers start with "watchdog-" and differ per notification.
    EXPECT_TRUE(f.env->notes[0][2].startsWith("watchdog-"));
    EXPECT_NE(f.env->notes[0][2], f.env->notes[1][2]);

    QStringList messages;
    for (const WatchdogManager::LogEntry& e : m->watchdogLog()) messages << e.message;
    // Log entries follow firing order; command output is logged later, when each run completes.
    EXPECT_EQ(messages, (QStringList{
                            "[Say] menu: sending text \"go on\"",
                            "[Say] error: sending text \"go on\"",
                            "[Cmd] menu: running command \"git status\"",
                            "[Cmd] error: running command \"git status\"",
                            "[Note] menu: sending notification",
                            "[Note] error: sending notification",
                            "[Accept] menu: auto-accepting (sending '1')",
                            "[Accept] error: auto-accept skipped \u2014 not an agent confirm menu",
                            "[Cmd] menu: command output: clean",
                            "[Cmd] error: command output: ",
                        }));
    // Each log message also goes to the application log with a "[Watchdog] " prefix.
    EXPECT_TRUE(f.log.contains("[Watchdog] [Accept] error: auto-accept skipped \u2014 not an agent confirm menu"));
}

// 620 firings leave only the newest kMaxLogEntries in the log, while every notification is still
// delivered.
TEST(WatchdogManager, TheLogKeepsTheLatest500Entries) {
    Fixture f(QJsonArray{dog("Say", "periodic", "notify")});
    auto m = f.make();
    f.add("s");
    for (int i = 0; i < 620; ++i) m->firePeriodicWatchdog(m->watchdogs()[0].id);
    EXPECT_EQ(m->watchdogLog().size(), WatchdogManager::kMaxLogEntries);
    EXPECT_EQ(f.env->notes.size(), 620);
}

// A missing global file is replaced by the two defaults, written to disk and matching memory; an
// empty list on disk is kept as empty.
TEST(WatchdogManager, DefaultsAreWrittenWhenMissingAndAnEmptyListStaysEmpty) {
    {
        Fixture f;
        auto m = f.make();
        ASSERT_EQ(m->watchdogs().size(), 2);
        const auto onDisk = WatchdogStore::load(f.globalPath, WatchdogScope::global);
        ASSERT_EQ(onDisk.status, ConfigDocument::Status::Ok);
        EXPECT_EQ(onDisk.watchdogs, m->watchdogs());
    }
    Fixture f(QJsonArray{});
    auto m = f.make();
    EXPECT_TRUE(m->watchdogs().isEmpty());
    QStringList titles;
    for (const AutomationMenuEntry& e : m->menuEntries()) titles << e.title;
    // With no watchdogs the menu shows a placeholder, a separator and the edit entry.
    EXPECT_EQ(titles, (QStringList{"No watchdogs", "", "Edit watchdogs.json\u2026"}));
}

TEST(WatchdogManager, ToggleSavesBothFilesWithNewIdsAndTheirOwnWatchdogs) {
    // An id that is not a UUID is replaced with a new one on load.
    QJsonObject odd = dog("Odd id", "needsAttention", "notify");
    odd.insert("id", "not-a-uuid");
    Fixture f(QJsonArray{odd, dog("Finish", "idleAfterWork", "notify", false)});
    const QString project = f.home.file("project");
    const QString projectFile = WatchdogStore::projectPath(project);
    auto m = f.make();
    QList<Notification> seen;
    QObject context;
    NotificationCenter::shared().observe(kWatchdogsDidChange, &context, [&](const Notification& n) { seen << n; });
    // Loading a project posts one change but creates no project file.
    m->loadForProject(project);
    EXPECT_EQ(seen.size(), 1);
    ASSERT_FALSE(QFile::exists(projectFile));

    const QUuid fresh = m->watchdogs()[0].id;
    // The first toggle saves the global file, with the replacement id, and creates the project
    // file holding only project-scope watchdogs, here none.
    m->toggleWatchdog(m->watchdogs()[1].id);
    EXPECT_EQ(seen.size(), 2);
    const auto global = WatchdogStore::load(f.globalPath, WatchdogScope::global);
    ASSERT_EQ(global.watchdogs.size(), 2);
    EXPECT_EQ(global.watchdogs[0].id, fresh);
    EXPECT_TRUE(global.watchdogs[1].isEnabled);
    // A project gets its file on the first toggle, holding only project watchdogs.
    const auto own = WatchdogStore::load(projectFile, WatchdogScope::project);
    EXPECT_EQ(own.status, ConfigDocument::Status::Ok);
    EXPECT_TRUE(own.watchdogs.isEmpty());

    writeTextFile(projectFile, file(QJsonArray{dog("Mine", "needsAttention", "notify")}));
    m->loadForProject(project);
    ASSERT_EQ(m->watchdogs().size(), 3);
    EXPECT_EQ(m->watchdogs()[2].scope, WatchdogScope::project);
    // Toggling a project watchdog rewrites only the project file; the global file keeps its two
    // entries.
    m->toggleWatchdog(m->watchdogs()[2].id);
    EXPECT_FALSE(WatchdogStore::load(projectFile, WatchdogScope::project).watchdogs[0].isEnabled);
    EXPECT_EQ(WatchdogStore::load(f.globalPath, WatchdogScope::global).watchdogs.size(), 2);
    // An unknown id changes nothing and posts nothing, so the count stays at four: two loads and
    // two toggles.
    m->toggleWatchdog(QUuid::createUuid());  // unknown: nothing
    EXPECT_EQ(seen.size(), 4);
}

// A syntax error in the global file and a missing id in the project file each mark their file
// invalid; neither is written again.
TEST(WatchdogManager, AnUndecodableFileIsNeverOverwritten) {
    Fixture f;
    const QByteArray broken = "{\"watchdogs\": [ {\"name\": \"x\",, } ]}";
    writeTextFile(f.globalPath, broken);
    const QString project = f.home.file("project");
    const QByteArray brokenProject = file(QJsonArray{QJsonObject{{"name", "no id"}}});
    writeTextFile(WatchdogStore::projectPath(project), brokenProject);

    auto m = f.make();
    m->loadForProject(project);
    // The defaults run in memory; the user's text stays.
    ASSERT_EQ(m->watchdogs().size(), 2);
    EXPECT_EQ(m->watchdogs()[1].name, QStringLiteral("Notify on finish"));
    m->toggleWatchdog(m->watchdogs()[1].id);
    m->loadForProject(project);
    EXPECT_EQ(fileBytes(f.globalPath), broken);
    EXPECT_EQ(fileBytes(WatchdogStore::projectPath(project)), brokenProject);
    EXPECT_FALSE(m->watchdogs()[1].isEnabled) << "the toggle holds in memory while the file is broken";
    // Each error is logged once even though the project is loaded twice.
    EXPECT_EQ(countLines(f.log, QStringLiteral("watchdogs.json: line 1:")), 1);
    EXPECT_EQ(countLines(f.log, QStringLiteral("\"id\" is missing")), 1);
    // configErrors lists the global error first, then the project error prefixed with the
    // project-relative path.
    EXPECT_EQ(m->configErrors(), (QStringList{m->configErrors()[0], ".varnix/watchdogs.json: entry 1: \"id\" is missing"}));
    EXPECT_TRUE(m->configErrors()[0].startsWith("watchdogs.json: line 1: "));

    // With both files broken, the editor is given the global file.
    m->openConfigInEditor();
    ASSERT_EQ(f.desktop.opened.size(), 1);
    EXPECT_EQ(f.desktop.opened[0], f.globalPath);
}
