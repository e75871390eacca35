// The sidebar with 30 worktrees and 60 sessions: what one state change costs on the main thread
// (rows kept and repainted in place) against drawing the whole list anew, the cost every
// change would have if the list were rebuilt. Both in the same run; compare the two.
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/RefreshCoalescer.h"
#include "sessions/AgentProvider.h"
#include "sessions/SessionManager.h"
#include "ui/Sidebar.h"
#include "ui/Theme.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

struct Fixture {
    SessionManager manager;
    SidebarModel::GitFacts full;
    bool empty = false;
    std::unique_ptr<VRNXSidebar> sidebar;

    Fixture() {
        manager.projectDir = QStringLiteral("/r");
        full.isRepo = true;
        full.projectCheckout = QStringLiteral("/r");
        full.worktrees << WorktreeManager::Worktree{"/r", "main", "", false};
        for (int i = 1; i < 30; ++i) {
            const QString path = QStringLiteral("/r/.varnix/worktrees/task-%1").arg(i);
            full.worktrees << WorktreeManager::Worktree{path, QStringLiteral("varnix/task-%1").arg(i), "", false};
            if (i % 3 == 0) full.diffByPath.insert(path, {2, 10 * i, i});
        }
        // Sessions without a child: the sidebar only reads their fields.
        auto claude = AgentRegistry::provider(QStringLiteral("claude"));
        for (int i = 0; i < 60; ++i) {
            std::optional<QString> wt;
            if (i % 30 != 0) wt = full.worktrees[i % 30].path;
            auto s = std::make_shared<Session>(QUuid::createUuid(), QStringLiteral("agent-%1").arg(i), wt, claude);
            s->model = QStringLiteral("opus");
            manager.sessions << s;
        }
        manager.activeSessionIndex = 0;
        sidebar = std::make_unique<VRNXSidebar>(&manager);
        sidebar->resize(260, 800);
        sidebar->loadProjectGit = [](const QString&) { return VRNXSidebar::ProjectGit{QStringLiteral("main"), true}; };
        sidebar->loadGitFacts = [this](const std::optional<QString>&, const QSet<QString>&) {
            SidebarModel::GitFacts f = full;
            if (empty) f.worktrees.clear();
            return f;
        };
        sidebar->listRefresh()->setRunner([](std::function<void()> work) { work(); });
        sidebar->projectRefresh()->setRunner([](std::function<void()> work) { work(); });
        sidebar->show();
        reload();
    }

    void reload() {
        sidebar->refreshWorktreesList();
        QCoreApplication::sendPostedEvents();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_StateChange(benchmark::State& state) {
    Fixture& f = fixture();
    int i = 0;
    for (auto _ : state) {
        const SessionRef& s = f.manager.sessions[(i++ * 7) % 60];
        s->state = s->state == SessionState::generating ? SessionState::thinking : SessionState::generating;
        NotificationCenter::shared().post(kSessionsDidChange, &f.manager);
        QCoreApplication::processEvents();  // the repaint of the one row
    }
}
BENCHMARK(BM_StateChange)->Unit(benchmark::kMicrosecond);

void BM_FullRebuild(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        f.empty = true;
        f.reload();
        f.empty = false;
        f.reload();
        QCoreApplication::processEvents();  // laying out and painting every row
    }
}
BENCHMARK(BM_FullRebuild)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setPalette(Theme::darkPalette());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
