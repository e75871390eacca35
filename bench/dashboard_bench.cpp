// The dashboard with 20 sessions: the cost of one session's state change (its card refreshed and
// repainted) against rebuilding every card, in the same run. The ratio is what keeps 20
// generating sessions fluid.
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "sessions/SessionManager.h"
#include "ui/Dashboard.h"
#include "ui/Theme.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

// The number of sessions on the dashboard, used both for the fixture and to pick which session
// each iteration changes.
constexpr int kSessions = 20;

// Built once and shared by both benchmarks through fixture(). The window owns the dashboard. The
// constructor builds every card and drains events, so no timed iteration pays for setup.
struct Fixture {
    SessionManager manager;
    QWidget window;
    VRNXDashboard* dashboard;
    Fixture() {
        for (int i = 0; i < kSessions; ++i) {
            auto s = std::make_shared<Session>(QUuid::createUuid(), QStringLiteral("session-%1").arg(i),
                                               QStringLiteral("/repo/.varnix/worktrees/w%1").arg(i),
                                               AgentRegistry::defaultProvider());
            s->model = QStringLiteral("claude-opus-4");
            manager.sessions.append(s);
        }
        window.resize(1400, 860);
        dashboard = new VRNXDashboard(&manager, &window);
        dashboard->setGeometry(window.rect());
        window.show();
        dashboard->show();
        dashboard->rebuildCards();
        QCoreApplication::processEvents();
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

const SessionState kStates[] = {SessionState::generating, SessionState::thinking, SessionState::userInput,
                                SessionState::idle};

// Iteration i changes session i % 20 to state (i / 20) % 4. Iterations 0–19 set generating, 20–39
// thinking, 40–59 userInput, 60–79 idle, then the cycle repeats. Both notifications are posted
// before processEvents, so the repaint is timed.
void BM_StateChange(benchmark::State& state) {
    Fixture& f = fixture();
    int i = 0;
    for (auto _ : state) {
        const SessionRef& s = f.manager.sessions[i % kSessions];
        s->state = kStates[(i / kSessions) % 4];
        s->tokensIn += 137;
        NotificationCenter::shared().post(kSessionStateDidChange, &f.manager,
                                          {{QString::fromLatin1(kSessionIDKey), s->id}});
        NotificationCenter::shared().post(kSessionUsageDidChange, &f.manager,
                                          {{QString::fromLatin1(kSessionIDKey), s->id}});
        // Paint what the change dirtied.
        QCoreApplication::processEvents();
        ++i;
    }
}
BENCHMARK(BM_StateChange);

void BM_RebuildAll(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        f.dashboard->rebuildCards();
        // Pending deferred deletions are flushed inside the timed loop, so each iteration pays for
        // the widgets it leaves to deleteLater.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}
BENCHMARK(BM_RebuildAll);

}  // namespace

int main(int argc, char** argv) {
    // The QApplication exists before any benchmark runs because the fixture builds widgets on
    // first use.
    QApplication app(argc, argv);
    QApplication::setPalette(Theme::darkPalette());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
