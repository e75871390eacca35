// The whole loop in a project window: "New Orchestrator" starts a stand-in Claude Code with the
// crown; it starts the real bridge from its MCP configuration and spawns a worker over the
// control socket; the worker's Stop hook reaches the orchestrator's terminal as the finished-turn
// line; "merge" opens the review panel, and the user's merge comes back as the tool's answer.
#include "../ui/WindowTestSupport.h"

#include "core/Text.h"
#include "git/WorktreeManager.h"
#include "orchestration/OrchEvents.h"
#include "orchestration/OrchEventsWatcher.h"
#include "orchestration/OrchestrationServer.h"
#include "orchestration/OrchestrationService.h"
#include "orchestration/OrchestrationToken.h"
#include "orchestration/OrchestratorConfig.h"
#include "sessions/SandboxLauncher.h"
#include "ui/ProjectWindowDirectory.h"
#include "ui/review/DiffReviewPanel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class OrchestrationEndToEnd : public WindowTestBase, public ::testing::Test {
protected:
    QTemporaryDir outside;  // the log lives outside the home, which a confined worker sees read-only
    QString log;

    void SetUp() override {
        ASSERT_TRUE(outside.isValid());
        log = outside.filePath("orch.log");
        // Tab children get a fresh environment: the stand-in learns where to log from its wrapper.
        const QString wrapper = writeExecutable(
            home.file("bin/claude-orch"),
            "#!/bin/sh\nexport FAKE_ORCH_LOG=" + shellQuote(log).toUtf8() + "\nexec " VARNIX_FIXTURES
            "/orchestrator/claude \"$@\"\n");
        prefs.prefs().setValue(PrefKey::binaryPath("claude"), wrapper);
    }

    QStringList logLines() const {
        QFile f(log);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // The tool result of the reply with this JSON-RPC id.
    QJsonObject reply(int id) const {
        for (const QString& line : logLines()) {
            if (!line.startsWith("REPLY ")) continue;
            const QJsonObject r = QJsonDocument::fromJson(line.mid(6).toUtf8()).object();
            if (r["id"].toInt() == id) return r["result"].toObject();
        }
        return {};
    }
    QJsonObject toolResult(int id) const {
        const QJsonObject r = reply(id);
        EXPECT_EQ(r["isError"], false) << r["content"].toArray()[0].toObject()["text"].toString().toStdString();
        return QJsonDocument::fromJson(r["content"].toArray()[0].toObject()["text"].toString().toUtf8()).object();
    }
    bool logged(const QString& fragment) const {
        for (const QString& line : logLines())
            if (line.contains(fragment)) return true;
        return false;
    }
    QString dump() const { return logLines().join('\n'); }
};

}  // namespace

TEST_F(OrchestrationEndToEnd, CrownSpawnNoticeAndMergeThroughTheRealBridge) {
    const QString repo = makeRepo("project");
    // The user's merge commit needs an identity; the test's home has no git configuration.
    QProcess::execute("/usr/bin/git", {"-C", repo, "config", "user.name", "Test"});
    QProcess::execute("/usr/bin/git", {"-C", repo, "config", "user.email", "test@example.invalid"});
    // A real token file: the confined worker must not be able to read it.
    const QString token = OrchestrationToken::loadOrCreate(OrchestrationToken::defaultPath());

    VRNXWindowController c;
    c.window()->show();
    ProjectWindowDirectory directory([&c] { return QList<VRNXWindowController*>{&c}; });
    OrchestrationService service(directory, directory);
    OrchestrationServer server(token, [&](const QString& o, const QString& t, const QJsonObject& a) {
        return service.handle(o, t, a);
    });
    server.start(home.file(".config/varnix/orchestrator-e2e.sock"));
    ASSERT_FALSE(server.socketPath().isEmpty());
    VRNXDiffReviewPanel* panel = c.diffReview();
    // However the test ends, a review still open is declined, so no connection waits for ever.
    struct DeclineOnExit {
        VRNXDiffReviewPanel* panel;
        ~DeclineOnExit() { panel->closeReview(); }
    } declineOnExit{panel};

    const auto crown = SessionManager::setCrownArguments([&](const QUuid& id) {
        return OrchestratorConfig::launchArgs(id, server.socketPath(), server.token(), VARNIX_EXE);
    });
    const auto release = SessionManager::setCrownRelease([](const QUuid& id) { OrchestratorConfig::removeMcpConfig(id); });
    OrchEventsWatcher events(OrchEvents::directory());
    events.setDeliver([&c](const QUuid& id) {
        SessionManager* m = c.sessionManager();
        const SessionRef s = m->session(id);
        if (s) m->notifyOrchestrator(s, OrchestratorNotify::Event::turnFinished());
        return bool(s);
    });
    events.start();

    c.openProject(repo);
    c.terminalPane()->newOrchestratorSession();
    SessionManager* m = c.sessionManager();
    ASSERT_EQ(m->sessions.size(), 1);
    const SessionRef orch = m->sessions[0];
    EXPECT_TRUE(orch->isOrchestrator);
    const QString mcpConfig = *OrchestratorConfig::mcpConfigPath(orch->id);
    EXPECT_TRUE(QFileInfo::exists(mcpConfig));

    // The review panel opens once the orchestrator has everything it asked for before "merge".
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible() && panel->pending(); }, 90000)) << dump().toStdString();

    EXPECT_TRUE(logged("ORCH ARG --strict-mcp-config"));
    EXPECT_EQ(reply(1)["serverInfo"].toObject()["name"], "varnix-orchestrator");
    const QJsonObject spawned = toolResult(2);
    const QString workerID = spawned["session_id"].toString();
    const QString worktree = QFileInfo(repo).canonicalFilePath() + "/.varnix/worktrees/fixtest";
    EXPECT_EQ(spawned["branch"], "varnix/fixtest");
    EXPECT_EQ(spawned["worktree_path"], worktree);
    EXPECT_EQ(spawned["agent"], "claude");

    // The worker's tab opened in the background, in its worktree on its branch.
    ASSERT_EQ(m->sessions.size(), 2);
    const SessionRef worker = m->sessions[1];
    EXPECT_EQ(uuidText(worker->id), workerID);
    EXPECT_EQ(worker->name, "fixtest");
    EXPECT_EQ(worker->worktreePath, worktree);
    EXPECT_EQ(worker->parentOrchestratorId, orch->id);
    EXPECT_EQ(m->activeSessionIndex, 0);
    EXPECT_TRUE(waitUntil([&] { return worker->branch == QString("varnix/fixtest"); }));

    EXPECT_EQ(toolResult(3)["sessions"].toArray().size(), 1);
    EXPECT_EQ(toolResult(4)["exists"], true);
    EXPECT_EQ(toolResult(4)["branch"], "varnix/fixtest");
    EXPECT_TRUE(logged(QString::fromUtf8("TYPED [varnix] sub-agent \"fixtest\" finished its turn \u2014 read "
                                         "result(session_id: \"") + workerID + "\")"))
        << dump().toStdString();
    EXPECT_EQ(toolResult(5), (QJsonObject{{"sent", true}}));
    EXPECT_EQ(toolResult(6)["has_result"], true);
    EXPECT_EQ(toolResult(6)["text"], "hello.txt is written and committed");
    EXPECT_TRUE(waitUntil([&] { return logged("WORKER GOT please also add a newline"); })) << dump().toStdString();
    EXPECT_TRUE(QDir(OrchEvents::directory()).isEmpty()) << "the event was consumed";

    // What the worker could do from inside its confinement.
    const bool confined = SessionManager::confinementLauncher()->isAvailable();
    std::printf("worker confined: %s\n%s\n", confined ? "yes" : "no (no usable bwrap)",
                qPrintable(logLines().filter("WORKER").join('\n')));
    EXPECT_TRUE(logged("WORKER COMMITTED"));
    EXPECT_TRUE(logged("WORKER HOOK RAN"));
    if (confined) {
        EXPECT_TRUE(logged("[--permission-mode] [bypassPermissions]"));
        EXPECT_TRUE(logged("WORKER TOKEN HIDDEN")) << dump().toStdString();
        EXPECT_TRUE(logged("WORKER MCP CONFIG HIDDEN")) << dump().toStdString();
        EXPECT_TRUE(logged("WORKER HOOK REFUSED")) << dump().toStdString();
        EXPECT_FALSE(QFileInfo::exists(repo + "/.git/hooks/post-merge"));
    } else {
        EXPECT_TRUE(logged("[--permission-mode] [acceptEdits]"));
    }
    EXPECT_TRUE(logged("[--] [write hello.txt and commit it]")) << "the prompt follows --";

    // The user merges in the panel; the tool answers the orchestrator.
    EXPECT_EQ(panel->pending()->branch, "varnix/fixtest");
    panel->mergeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return logged("ORCHESTRATOR DONE"); }, 60000))
        << panel->statusText().toStdString() << "\n" << dump().toStdString();
    const QJsonObject merged = toolResult(7);
    EXPECT_EQ(merged["merged"], true) << dump().toStdString();
    EXPECT_EQ(merged["branch"], "varnix/fixtest");
    EXPECT_EQ(merged["into"], "main");
    EXPECT_TRUE(QFileInfo::exists(repo + "/hello.txt"));

    // Closing the orchestrator takes its configuration (and the token in it) away.
    m->closeSession(0);
    EXPECT_FALSE(QFileInfo::exists(mcpConfig));

    SessionManager::setCrownArguments(crown);
    SessionManager::setCrownRelease(release);
    server.stop();
}

TEST_F(OrchestrationEndToEnd, WithoutAControlSocketTheOrchestratorStartsPlainAndSaysSo) {
    VRNXWindowController c;
    c.openProject(makeRepo("plain"));
    const auto crown = SessionManager::setCrownArguments([](const QUuid& id) {
        return OrchestratorConfig::launchArgs(id, QString(), "t", VARNIX_EXE);
    });
    LogCapture capture;
    c.terminalPane()->newOrchestratorSession();
    SessionManager::setCrownArguments(crown);
    const QStringList lines = capture.lines().filter("control socket not ready");
    EXPECT_EQ(lines, QStringList{QString::fromUtf8(
                         "[Orchestration] control socket not ready \u2014 launching plain agent (no crown)")});
    ASSERT_EQ(c.sessionManager()->sessions.size(), 1);
    EXPECT_TRUE(c.sessionManager()->sessions[0]->isOrchestrator);
    EXPECT_FALSE(c.sessionManager()->sessions[0]->launch().arguments.join(' ').contains("--mcp-config"));
}

TEST_F(OrchestrationEndToEnd, ConfirmationIsASheetOnAShownWindow) {
    VRNXWindowController c;
    c.window()->show();
    c.openProject(makeDir("p"));
    ProjectWindowDirectory directory([&c] { return QList<VRNXWindowController*>{&c}; });
    std::optional<bool> answer;
    directory.confirm(c.sessionManager(), {"Close sub-agent “w”?", "Its branch is kept.", "Close"},
                      [&](bool yes) { answer = yes; });
    AlertDialog* alert = waitForAlert(c.window(), "orchestratorConfirmAlert");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert->button(0)->text(), "Close");
    EXPECT_EQ(alert->button(1)->text(), "Cancel");
    QTimer::singleShot(0, alert->button(1), [alert] { alert->button(1)->click(); });
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(*answer);

    // No shown window: an application-modal alert.
    answer.reset();
    directory.confirm(nullptr, {"t", "m", "Close"}, [&](bool yes) { answer = yes; });
    AlertDialog* modal = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* a = qobject_cast<AlertDialog*>(w); a && a->isVisible()) modal = a;
        return modal != nullptr;
    }));
    EXPECT_EQ(modal->windowModality(), Qt::ApplicationModal);
    modal->button(0)->click();
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
}
