// Not a benchmark: the status bar with a Claude session active and both providers' limits from a
// local stand-in, for screenshots.
//   status_bar_shot OUTDIR   (VRNX_CLAUDE_LIMITS_BASE_URL / VRNX_CODEX_LIMITS_BASE_URL point at the
//   stand-in; HOME holds the stand-in credentials)
#include "attention/Inbox.h"
#include "attention/InboxPopover.h"
#include "attention/SessionWindows.h"
#include "limits/ClaudeLimitsService.h"
#include "limits/CodexLimitsService.h"
#include "sessions/AgentProvider.h"
#include "sessions/SessionManager.h"
#include "ui/StatusBar.h"
#include "ui/Theme.h"
#include "ui/usage/UsageSegmentView.h"
#include "ui/usage/UsageStatusView.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Reports its list as every manager and the first one as focused (null when the list is empty).
// Its title is fixed, and showSession and activateApplication do nothing, so acting on an inbox
// entry leaves the window as it is.
class ShotWindows final : public SessionWindows {
public:
    QList<SessionManager*> list;
    QList<SessionManager*> managers() const override { return list; }
    SessionManager* focusedManager() const override { return list.value(0); }
    QString windowTitle(SessionManager*) const override { return QStringLiteral("Varnix"); }
    void showSession(SessionManager*, int) override {}
    void activateApplication() override {}
};

// Builds a session with no worktree and no process and appends it straight to the manager. "shell"
// gets a new ShellProvider; any other name is looked up in the registry. The back pointer to the
// manager is set, and the session is returned so the caller can set more fields.
SessionRef add(SessionManager* m, const QString& name, const QString& agent, SessionState state) {
    auto s = std::make_shared<Session>(QUuid::createUuid(), name, std::nullopt,
                                       agent == "shell" ? AgentProviderRef(std::make_shared<ShellProvider>())
                                                        : AgentRegistry::provider(agent));
    s->state = state;
    s->manager = m;
    m->sessions << s;
    return s;
}

// Runs a nested event loop for ms milliseconds (300 by default), so timers, network replies and
// painting can finish before the next grab.
void settle(int ms = 300) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(Theme::darkPalette());
    // The output directory is the first argument, and the project directory at 290 the second;
    // either falls back to the current directory.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();

    ShotWindows windows;
    // Registered as the shared instance before the status bar exists, so the bar and the inbox
    // find this manager through it.
    SessionWindows::setShared(&windows);
    auto* manager = new SessionManager;
    manager->projectDir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::currentPath();
    windows.list << manager;
    SessionRef claude = add(manager, QStringLiteral("claude-1"), QStringLiteral("claude"), SessionState::userInput);
    claude->model = QStringLiteral("opus");
    add(manager, QStringLiteral("codex-1"), QStringLiteral("codex"), SessionState::needsAttention);
    add(manager, QStringLiteral("claude-2"), QStringLiteral("claude"), SessionState::generating);
    add(manager, QStringLiteral("terminal"), QStringLiteral("shell"), SessionState::idle);
    // Index 0 makes claude-1, the session with a model set, the active one.
    manager->activeSessionIndex = 0;

    QWidget window;
    window.setWindowTitle(QStringLiteral("Varnix — status bar"));
    QPalette pal = window.palette();
    pal.setColor(QPalette::Window, Theme::bg());
    window.setPalette(pal);
    window.setAutoFillBackground(true);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    // The stretch pushes the bar to the bottom edge; the strip at 321 depends on this and takes
    // the last bar->height() rows of the window.
    column->addStretch(1);
    auto* bar = new VRNXStatusBar(manager, &window);
    // Empty handlers, so the feedback and quick-workspace buttons have something to call.
    bar->setFeedbackHandler([] {});
    bar->setQuickWorkspaceHandler([] {});
    column->addWidget(bar);
    window.setGeometry(100, 200, 1400, 420);
    window.show();
    settle(2000);

    // Codex answered once; a later answer rejects the same token: its numbers turn stale.
    settle(10500);
    // Asks for the second answer now instead of waiting for the next scheduled fetch, and the
    // settle gives it time to arrive.
    CodexLimitsService::shared()->refreshNow();
    settle(1500);

    const QRect strip(0, window.height() - bar->height(), window.width(), bar->height());
    // Only the bar's strip is saved, scaled to twice its size with smoothing: a 1400-wide strip
    // becomes 2800 wide.
    window.grab(strip).scaled(strip.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(out + "/bar.png");

    // Each click toggles its segment's popover: the second click on a segment closes what the
    // first opened, so only one popover is in each grab.
    bar->usageView()->claudeSegment()->clicked();
    settle();
    QScreen* screen = QGuiApplication::primaryScreen();
    screen->grabWindow(0).save(out + "/usage-popover.png");
    bar->usageView()->claudeSegment()->clicked();
    bar->usageView()->codexSegment()->clicked();
    settle();
    screen->grabWindow(0).save(out + "/usage-popover-stale.png");
    bar->usageView()->codexSegment()->clicked();
    settle();

    // Opens the inbox popover, which is closed through inboxPopover() once grabbed.
    bar->inboxClicked();
    settle();
    screen->grabWindow(0).save(out + "/inbox.png");
    bar->inboxPopover()->close();
    settle();

    QMenu* menu = bar->buildModelMenu();
    // The model menu is built directly and placed 4 px below the model button's bottom left
    // corner.
    menu->popup(bar->modelButton()->mapToGlobal(QPoint(0, bar->modelButton()->height() + 4)));
    settle();
    screen->grabWindow(0).save(out + "/model-menu.png");
    menu->close();

    // Narrowed to 820 px to show the bar's layout when space is short; the strip is measured again
    // after the resize rather than reusing the earlier one.
    window.resize(820, 420);
    settle();
    const QRect narrow(0, window.height() - bar->height(), window.width(), bar->height());
    window.grab(narrow).scaled(narrow.size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation).save(out + "/bar-narrow.png");
    // Exits without app.exec(); every step has already run inside the settles.
    return 0;
}
