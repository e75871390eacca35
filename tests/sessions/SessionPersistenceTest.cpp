// Saving a window's agent sessions, the debounced autosave, and bringing them back.
#include "core/Text.h"
#include "observe/ClaudeTranscripts.h"
#include "observe/TranscriptClaims.h"
#include "sessions/AgentBinaryResolver.h"
#include "sessions/SessionPersistence.h"

#include "SessionTestSupport.h"
#include "QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Resolves symbolic links and returns an empty string for a path that does not exist, so the
// test's project directory is spelled the way a resolved path would be.
QString canonical(const QString& path) { return QFileInfo(path).canonicalFilePath(); }

// Returns an empty array when the file cannot be opened. Tests compare these bytes before and
// after a call to show a file was left exactly as it was.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text the tab's login shell runs.
QString commandOf(const SessionRef& s) { return s->launch().arguments.value(2); }

// Always closes index 0 until the list is empty. This relies on each closeSession call removing
// its entry; stepping forward through indices would skip tabs as the list shrinks.
void closeAll(SessionManager& manager) {
    while (!manager.sessions.isEmpty()) manager.closeSession(0);
}

// Routes every SessionManager autosave request into this fixture's persistence, so creating or
// changing a session schedules a debounced write exactly as in the application. Both agent ids
// launch a script that echoes its arguments, so tests can read the resume flags from the tab's
// command.
class SessionPersistenceTest : public SessionTestBase, public ::testing::Test {
protected:
    SessionPersistenceTest() {
        // The autosave handler is process-wide, so the one in place before is kept and put back by
        // the destructor.
        previous_ = SessionManager::setAutosaveHandler([this](SessionManager& m) { persistence.autosave(m); });
        // Both agents are a script that shows its arguments and waits.
        const QString agent = writeScript(scripts_, "agent",
                                          "printf 'AGENT'; for a in \"$@\"; do printf ' [%s]' \"$a\"; done\n"
                                          "printf '\\n'; read -r _\n");
        AgentBinaryOverride::set(agent, "claude");
        AgentBinaryOverride::set(agent, "codex");
        AgentSessionResume resume = AgentSessionResume::standard();
        // Stands in for the live-session lookup. It counts each call in `probes` and returns
        // `live`, which a test may set before restoring.
        resume.liveSessionProbe = [this](const AgentProvider&) {
            ++probes;
            return live;
        };
        persistence.setSessionResume(resume);
        // Set to 0.1 s so autosave waits stay short; a fresh SessionPersistence uses 1.0 s.
        persistence.setAutosaveDelay(0.1);
        manager.projectDir = project_;
    }
    // The old handler goes back first, so autosave requests made while the tabs close never reach
    // this fixture's persistence. Pending deferred deletes are then delivered while the fixture's
    // members still exist.
    ~SessionPersistenceTest() override {
        SessionManager::setAutosaveHandler(previous_);
        closeAll(manager);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Asks the persistence which file it uses for a project, which may be the usual name or a
    // distinct one when two projects collide.
    QString fileOf(const QString& projectDir) const { return persistence.sessionsFilePath(projectDir); }
    // An empty `path` means the file the persistence would pick for `projectDir`. Returns whether
    // the write succeeded.
    bool writeSessionsFile(const QString& projectDir, const QJsonArray& sessions, const QString& path = {}) {
        const QJsonObject object{{"projectDir", projectDir}, {"sessions", sessions}};
        return writeTextFile(path.isEmpty() ? fileOf(projectDir) : path, QJsonDocument(object).toJson());
    }

    QTemporaryDir work_;
    // Initialised from `work_`, which must be declared before it so the temporary directory
    // already exists.
    const QString project_ = canonical(work_.path());
    SessionPersistence persistence;
    SessionManager manager;
    // An empty set rather than no value: the probe answers, and reports nothing as live.
    std::optional<QSet<QString>> live = QSet<QString>{};
    int probes = 0;

private:
    SessionManager::AutosaveHandler previous_;
};

}  // namespace

// Three tabs are created, but only the two with an agent become records; the shell tab is skipped,
// and the remaining records keep the tabs' order.
TEST_F(SessionPersistenceTest, SavesAgentSessionsButNeverPlainTerminalTabs) {
    const QString worktree = project_ + "/.varnix/worktrees/fix";
    ASSERT_TRUE(QDir().mkpath(worktree));
    const SessionRef yaga = manager.createSession(
        {.name = "Yaga", .worktreePath = worktree, .agent = AgentRegistry::provider("claude"), .orchestrator = true});
    // A worktree that does not exist keeps the tab away from tmux.
    manager.createSession({.name = "terminal", .worktreePath = "/nonexistent/dir", .agent = std::make_shared<ShellProvider>()});
    const SessionRef sadko = manager.createSession({.name = "Sadko", .agent = AgentRegistry::provider("codex")});
    sadko->agentSessionID = "cx-1";
    sadko->agentTranscriptPath = "/h/.codex/sessions/2025/01/02/rollout-x-cx-1.jsonl";
    // An exited tab is still saved, with `exited` set in its record.
    sadko->state = SessionState::exited;

    const QList<SavedSession> records = SessionPersistence::records(manager);
    ASSERT_EQ(records.size(), 2);
    SavedSession first;
    first.name = "Yaga";
    first.worktreePath = worktree;
    first.agentType = "claude";
    first.isOrchestrator = true;
    // The tab id is written upper-case without braces, as the next check shows.
    first.tabID = uuidText(yaga->id);
    EXPECT_EQ(records[0], first);
    EXPECT_EQ(records[0].tabID, yaga->id.toString(QUuid::WithoutBraces).toUpper());
    SavedSession second;
    second.name = "Sadko";
    second.agentType = "codex";
    second.agentSessionID = "cx-1";
    second.transcriptPath = sadko->agentTranscriptPath;
    second.exited = true;
    second.tabID = uuidText(sadko->id);
    EXPECT_EQ(records[1], second);

    // saveSessions writes synchronously, so the file can be loaded straight away without waiting
    // for a timer.
    persistence.saveSessions(manager);
    const auto saved = SessionsFile::load(fileOf(project_));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->projectDir, project_);
    EXPECT_EQ(saved->sessions, records);

    // Without a project directory the sessions belong to the application's working directory.
    SessionManager loose;
    loose.createSession({.name = "Loose", .agent = AgentRegistry::provider("claude")});
    // With no projectDir, the file is keyed by QDir::currentPath(). It lies outside the temporary
    // directory, so the test removes it afterwards.
    persistence.saveSessions(loose);
    EXPECT_EQ(SessionsFile::load(fileOf(QDir::currentPath()))->sessions.value(0).name, "Loose");
    ASSERT_TRUE(QFile::remove(fileOf(QDir::currentPath())));
    closeAll(loose);
}

// A file with one record already exists. saveSessions leaves it alone when no tab has an agent,
// but the autosave that createSession requested deletes it, and a deletion emits no
// sessionsWritten.
TEST_F(SessionPersistenceTest, OnlyPlainTabsSaveNothingAndTheAutosaveDeletesTheFile) {
    ASSERT_TRUE(writeSessionsFile(project_, {QJsonObject{{"name", "Yaga"}, {"isOrchestrator", false}}}));
    const QByteArray before = readAll(fileOf(project_));
    QSignalSpy written(&persistence, &SessionPersistence::sessionsWritten);

    manager.createSession({.name = "terminal", .worktreePath = "/nonexistent/dir", .agent = std::make_shared<ShellProvider>()});
    // createSession asked the handler for an autosave, so one is pending for this project.
    ASSERT_TRUE(persistence.autosavePending(project_));
    persistence.saveSessions(manager);
    EXPECT_EQ(readAll(fileOf(project_)), before);

    EXPECT_TRUE(waitUntil([&] { return !QFile::exists(fileOf(project_)); }, 10000));
    EXPECT_FALSE(persistence.autosavePending(project_));
    EXPECT_EQ(written.count(), 0);
}

// The first call is made at 0 ms with a 0.3 s delay. A second call comes at about 150 ms and uses
// the persistence's own delay, which is 0.3 s by then. One write should land at about 450 ms, not
// 300 ms, showing that the second call restarted the timer.
TEST_F(SessionPersistenceTest, ABurstOfChangesGivesOneWriteTheDelayAfterTheLast) {
    QSignalSpy written(&persistence, &SessionPersistence::sessionsWritten);
    const SessionRef s = manager.createSession({.name = "Yaga", .agent = AgentRegistry::provider("claude")});
    // This first write comes from the autosave that createSession requested.
    ASSERT_TRUE(waitUntil([&] { return written.count() == 1; }, 10000));
    EXPECT_EQ(written.at(0).at(0).toString(), project_);
    written.clear();

    QElapsedTimer clock;
    qint64 secondAt = -1, writtenAt = -1;
    // Only the first write's time is kept.
    QObject::connect(&persistence, &SessionPersistence::sessionsWritten, &persistence, [&] {
        if (writtenAt < 0) writtenAt = clock.elapsed();
    });
    clock.start();
    EXPECT_EQ(SessionPersistence().autosaveDelay(), 1.0) << "a second unless changed";
    persistence.autosave(manager, 0.3);
    QTimer::singleShot(150, Qt::PreciseTimer, &persistence, [&] {
        s->name = "Renamed";
        secondAt = clock.elapsed();
        persistence.autosave(manager);  // the delay in use
    });
    // Runs before the 150 ms timer fires, so the call inside it picks up 0.3 s.
    persistence.setAutosaveDelay(0.3);
    ASSERT_TRUE(waitUntil([&] { return written.count() >= 1; }, 10000));
    EXPECT_GE(writtenAt - secondAt, 300);
    // The write takes the sessions as they are when it runs.
    EXPECT_EQ(SessionsFile::load(fileOf(project_))->sessions.value(0).name, "Renamed");
    // Waiting past the point where a second timer would have fired shows that the two requests
    // gave only one write.
    QTest::qWait(450);
    EXPECT_EQ(written.count(), 1);

    // Without a project directory nothing is scheduled; a manager gone before its autosave
    // runs writes and deletes nothing.
    SessionManager loose;
    persistence.autosave(loose);
    EXPECT_FALSE(persistence.autosavePending(QDir::currentPath()));
    const QString other = project_ + "/other";
    // Allocated on the heap so it can be deleted while its autosave is still pending. The pending
    // entry clears, but the "Kept" file survives and no write is signalled.
    auto* gone = new SessionManager;
    gone->projectDir = other;
    ASSERT_TRUE(writeSessionsFile(other, {QJsonObject{{"name", "Kept"}}}));
    persistence.autosave(*gone);
    delete gone;
    ASSERT_TRUE(waitUntil([&] { return !persistence.autosavePending(other); }, 10000));
    EXPECT_TRUE(QFile::exists(fileOf(other)));
    EXPECT_EQ(written.count(), 1);
}

TEST_F(SessionPersistenceTest, RestoresEachSessionByTheRules) {
    const QString kept = project_ + "/.varnix/worktrees/kept";
    const QString gone = project_ + "/.varnix/worktrees/gone";
    ASSERT_TRUE(QDir().mkpath(kept));
    // Yaga's conversation lives in the Claude transcript directory for the kept worktree.
    const QString transcript = ClaudeTranscriptLocator::transcriptDirectory(kept) + "/conv.jsonl";
    ASSERT_TRUE(writeTextFile(transcript, "{\"type\":\"user\",\"sessionId\":\"conv\"}\n"));
    // A Codex rollout for id `cx` in the home's date tree. Koschei resumes it; Sadko, marked
    // exited, does not.
    ASSERT_TRUE(writeTextFile(home_.path() + "/.codex/sessions/2025/01/02/rollout-2025-01-02T10-00-00-cx.jsonl", "{}\n"));
    // Only Gorynych's conversation is reported as live.
    live = QSet<QString>{"live-0123456789"};
    const QString t1 = "0E4F3A52-6B7C-4D8E-9FA0-B1C2D3E4F5A6";
    const QString t2 = "11111111-2222-4333-8444-555555555555";
    const QString t3 = "66666666-7777-4888-9999-AAAAAAAAAAAA";
    ASSERT_TRUE(writeSessionsFile(
        project_,
        {QJsonObject{{"name", "Yaga"}, {"worktreePath", kept}, {"agentType", "claude"}, {"isOrchestrator", false},
                     {"agentSessionID", "conv"}, {"transcriptPath", transcript}, {"tabID", t1}},
         QJsonObject{{"name", "Finist"}, {"worktreePath", gone}, {"agentType", "claude"}, {"agentSessionID", "conv"},
                     {"tabID", t2}},
         QJsonObject{{"name", "Sadko"}, {"agentType", "codex"}, {"agentSessionID", "cx"}, {"exited", true},
                     {"tabID", t3}},
         QJsonObject{{"name", "Koschei"}, {"agentType", "codex"}, {"agentSessionID", "cx"}, {"tabID", "not-a-uuid"}},
         // No agent type: the default agent. The tab id is Yaga's again.
         QJsonObject{{"name", "Gorynych"}, {"isOrchestrator", true}, {"agentSessionID", "live-0123456789"},
                     {"tabID", t1}}}));
    const QByteArray before = readAll(fileOf(project_));
    QSignalSpy written(&persistence, &SessionPersistence::sessionsWritten);

    ASSERT_TRUE(persistence.hasSessionsToRestore(project_));
    persistence.restoreSessions(project_, manager);
    // One tab is created for each record, in file order, including the record whose worktree is
    // gone and the one with a bad tab id.
    ASSERT_EQ(manager.sessions.size(), 5);
    const SessionRef yaga = manager.sessions[0], finist = manager.sessions[1], sadko = manager.sessions[2],
                     koschei = manager.sessions[3], gorynych = manager.sessions[4];

    // A kept worktree resumes the conversation found there.
    EXPECT_EQ(yaga->name, "Yaga");
    EXPECT_EQ(yaga->id, QUuid::fromString(t1));
    EXPECT_EQ(yaga->worktreePath, kept);
    EXPECT_EQ(yaga->agent->id(), "claude");
    EXPECT_FALSE(yaga->isOrchestrator);
    EXPECT_TRUE(commandOf(yaga).contains(" '--resume' 'conv'; exec ")) << commandOf(yaga).toStdString();
    EXPECT_EQ(yaga->agentSessionID, "conv");
    // A worktree that is gone: fresh, in the project directory.
    EXPECT_EQ(finist->id, QUuid::fromString(t2));
    // The worktree no longer exists, so the tab falls back to the project directory and drops its
    // conversation id.
    EXPECT_EQ(finist->worktreePath, project_);
    EXPECT_FALSE(commandOf(finist).contains("--resume")) << commandOf(finist).toStdString();
    EXPECT_EQ(finist->agentSessionID, std::nullopt);
    // An exited agent starts fresh although its rollout is there.
    EXPECT_EQ(sadko->id, QUuid::fromString(t3));
    EXPECT_EQ(sadko->agent->id(), "codex");
    EXPECT_EQ(sadko->worktreePath, project_);
    EXPECT_FALSE(commandOf(sadko).contains("'resume'")) << commandOf(sadko).toStdString();
    // An invalid tab id is replaced; the rollout is found in the date tree.
    EXPECT_FALSE(koschei->id.isNull());
    EXPECT_TRUE(commandOf(koschei).contains(" 'resume' 'cx'; exec ")) << commandOf(koschei).toStdString();
    // Still running elsewhere: the picker with its banner; an orchestrator with a banner gets no crown.
    EXPECT_EQ(gorynych->agent->id(), "claude");
    EXPECT_TRUE(gorynych->isOrchestrator);
    // t1 was already taken by Yaga, so the second use gets a new id.
    EXPECT_NE(gorynych->id, yaga->id);
    EXPECT_TRUE(commandOf(gorynych).contains(
        "echo " + shellQuote("Session live-012 is still running in the background — pick it below to attach.") + "; "));
    EXPECT_TRUE(commandOf(gorynych).contains(" 'agents'; exec ")) << commandOf(gorynych).toStdString();
    EXPECT_EQ(gorynych->agentSessionID, "live-0123456789");
    EXPECT_EQ(manager.activeSessionIndex, 4);
    // Finist, whose worktree is gone, is not probed, and neither Codex tab is.
    EXPECT_EQ(probes, 2);  // the two Claude sessions that could resume

    // The file stays until the autosave rewrites it, with every session and its id.
    EXPECT_EQ(readAll(fileOf(project_)), before);
    // This write comes from the autosave that restoring requested.
    ASSERT_TRUE(waitUntil([&] { return written.count() == 1; }, 10000));
    const auto rewritten = SessionsFile::load(fileOf(project_));
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->sessions, SessionPersistence::records(manager));
    EXPECT_EQ(rewritten->sessions[0].agentSessionID, "conv");
    // The replacement id for the bad tab id is what gets persisted.
    EXPECT_EQ(rewritten->sessions[3].tabID, uuidText(koschei->id));
    // Gorynych had no worktree in the file; its record now holds the project directory.
    EXPECT_EQ(rewritten->sessions[4].worktreePath, project_);
}

TEST_F(SessionPersistenceTest, OneConversationIsNeverResumedInTwoTabs) {
    const QString transcript = ClaudeTranscriptLocator::transcriptDirectory(project_) + "/conv.jsonl";
    ASSERT_TRUE(writeTextFile(transcript, "{\"type\":\"user\",\"sessionId\":\"conv\"}\n"));
    const QString other = ClaudeTranscriptLocator::transcriptDirectory(project_) + "/busy.jsonl";
    ASSERT_TRUE(writeTextFile(other, "{\"type\":\"user\",\"sessionId\":\"busy\"}\n"));
    ASSERT_TRUE(writeSessionsFile(
        project_, {QJsonObject{{"name", "a"}, {"agentType", "claude"}, {"agentSessionID", "conv"}, {"transcriptPath", transcript}},
                   QJsonObject{{"name", "b"}, {"agentType", "claude"}, {"agentSessionID", "conv"}, {"transcriptPath", transcript}},
                   QJsonObject{{"name", "c"}, {"agentType", "claude"}, {"agentSessionID", "busy"}, {"transcriptPath", other}}}));
    // A live tab (of another window) follows "busy" already.
    const TranscriptClaims::Owner elsewhere = TranscriptClaims::shared().reserve(other);
    ASSERT_NE(elsewhere, 0u);

    persistence.restoreSessions(project_, manager);
    ASSERT_EQ(manager.sessions.size(), 3);
    // Only the first of the two tabs naming "conv" resumes it. The second finds it already
    // claimed, and "c" finds "busy" held elsewhere, so both start fresh with no session id.
    EXPECT_TRUE(commandOf(manager.sessions[0]).contains(" '--resume' 'conv'; exec "));
    EXPECT_EQ(manager.sessions[0]->agentSessionID, "conv");
    for (int i : {1, 2}) {
        EXPECT_FALSE(commandOf(manager.sessions[i]).contains("--resume")) << commandOf(manager.sessions[i]).toStdString();
        EXPECT_EQ(manager.sessions[i]->agentSessionID, std::nullopt);
    }
    // The resumed tab's watcher holds its transcript from the start.
    EXPECT_TRUE(TranscriptClaims::shared().isHeld(transcript));
    // The claims registry is shared, so the reservation is withdrawn to keep it from reaching
    // other tests.
    TranscriptClaims::shared().withdraw(elsewhere);
}

TEST_F(SessionPersistenceTest, ProjectsWhoseFileNamesCollideKeepTheirOwnSessions) {
    // "/x/a b" and "/x/a/b" share the usual file name.
    const QString mine = project_ + "/a b", theirs = project_ + "/a/b";
    // Both projects map to this same path; the record written there names `theirs` as its
    // projectDir.
    const QString usual = SessionsFile::path(persistence.configDir(), mine);
    ASSERT_EQ(usual, SessionsFile::path(persistence.configDir(), theirs));
    ASSERT_TRUE(writeSessionsFile(theirs, {QJsonObject{{"name", "Yaga"}, {"agentType", "claude"}}}, usual));
    const QByteArray before = readAll(usual);

    manager.projectDir = mine;
    // The file at the usual path belongs to the other project, so there is nothing to restore
    // here.
    EXPECT_FALSE(persistence.hasSessionsToRestore(mine));
    persistence.restoreSessions(mine, manager);
    EXPECT_TRUE(manager.sessions.isEmpty());
    // Does not delete the other project's file.
    persistence.clearSavedSessions(mine);
    // An autosave that finds no agent session here does not delete the other project's file.
    persistence.autosave(manager);
    // An autosave with no agent sessions would delete this project's own file. The file at the
    // usual path is the other project's, so its bytes stay unchanged.
    ASSERT_TRUE(waitUntil([&] { return !persistence.autosavePending(mine); }, 10000));
    EXPECT_EQ(readAll(usual), before);

    // Saving sessions of its own gives this project its distinct file; the other one's stays.
    manager.createSession({.name = "Finist", .agent = AgentRegistry::provider("claude")});
    // The usual name is taken by another project, so the write goes to the distinct file name
    // instead.
    persistence.saveSessions(manager);
    EXPECT_EQ(readAll(usual), before);
    const QString distinct = fileOf(mine);
    EXPECT_EQ(QFileInfo(distinct).fileName(), SessionsFile::distinctFileName(mine));
    EXPECT_NE(distinct, usual);
    ASSERT_TRUE(SessionsFile::load(distinct));
    EXPECT_EQ(SessionsFile::load(distinct)->sessions.value(0).name, "Finist");
    EXPECT_TRUE(persistence.hasSessionsToRestore(mine));
    EXPECT_TRUE(persistence.hasSessionsToRestore(theirs));
    EXPECT_EQ(fileOf(theirs), usual);

    // Once the other project's file is gone, this project still finds its own.
    ASSERT_TRUE(QFile::remove(usual));
    // The distinct file is still found after the file at the usual name is removed.
    EXPECT_EQ(fileOf(mine), distinct);
    EXPECT_TRUE(persistence.hasSessionsToRestore(mine));
    closeAll(manager);
}

TEST_F(SessionPersistenceTest, AnUnreadableSessionsFileIsSetAsideNotOverwritten) {
    const QString path = fileOf(project_);
    // The trailing comma inside the array makes this invalid JSON.
    const QByteArray broken = "{\"projectDir\": \"" + project_.toUtf8() + "\", \"sessions\": [{\"name\": \"Yaga\"},]}";
    ASSERT_TRUE(writeTextFile(path, broken));
    LogCapture log;
    // An unreadable file counts as nothing to restore.
    EXPECT_FALSE(persistence.hasSessionsToRestore(project_));
    persistence.restoreSessions(project_, manager);
    EXPECT_TRUE(manager.sessions.isEmpty());
    persistence.clearSavedSessions(project_);  // not deleted either
    EXPECT_EQ(readAll(path), broken);

    // The autosave that this session triggers moves the broken file aside, giving it the
    // `.unreadable-` suffix, then writes a fresh file.
    manager.createSession({.name = "Sadko", .agent = AgentRegistry::provider("codex")});
    ASSERT_TRUE(waitUntil([&] { return SessionsFile::load(path).has_value(); }, 10000));
    EXPECT_EQ(SessionsFile::load(path)->sessions.value(0).name, "Sadko");
    const QStringList aside =
        QDir(persistence.configDir()).entryList({QFileInfo(path).fileName() + ".unreadable-*"}, QDir::Files);
    // Exactly one copy was set aside, and it holds the original bytes.
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readAll(persistence.configDir() + "/" + aside.first()), broken);
    EXPECT_TRUE(log.contains("[SessionPersistence] could not read " + path + "; kept it as"));

    // The project's own empty list is deleted as before.
    closeAll(manager);
    // A readable file with an empty list belongs to this project, so clearing deletes it.
    ASSERT_TRUE(writeSessionsFile(project_, {}));
    persistence.clearSavedSessions(project_);
    EXPECT_FALSE(QFile::exists(path));
    persistence.clearSavedSessions(project_);  // nothing there: nothing happens
}

TEST_F(SessionPersistenceTest, QuitSavesEveryWindowThenStopsItsWatchers) {
    // Every session shares this provider's Made block, so the watchers of both windows are
    // recorded in one list.
    auto fake = std::make_shared<FakeProvider>("true", "claude");
    SessionManager other;
    other.projectDir = project_ + "/other";
    manager.createSession({.name = "Yaga", .agent = fake});
    manager.createSession({.name = "Finist", .agent = fake});
    other.createSession({.name = "Sadko", .agent = fake});
    // One watcher per session, across both managers.
    ASSERT_EQ(fake->made->watchers.size(), 3);

    // A null pointer sits between the two windows, and both real windows are still saved.
    persistence.saveForQuit({&manager, nullptr, &other});
    EXPECT_EQ(SessionsFile::load(fileOf(project_))->sessions.size(), 2);
    EXPECT_EQ(SessionsFile::load(fileOf(project_ + "/other"))->sessions.value(0).name, "Sadko");
    // Each watcher is stopped exactly once.
    for (const auto& w : fake->made->watchers) EXPECT_EQ(w->stops, 1);
    closeAll(other);
}
