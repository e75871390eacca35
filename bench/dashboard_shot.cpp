// Screenshots of the dashboard with eight sessions in every state, the settings window, the
// add-tab menu icons and a strip of avatars, for looking at under Xvfb:
//   dashboard_shot OUTDIR        (QT_SCALE_FACTOR=2 for the 2x look)
// Uses an in-memory preference store, so nothing of the user's is touched.
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "core/Preferences.h"
#include "sessions/SessionManager.h"
#include "ui/AgentIcons.h"
#include "ui/Dashboard.h"
#include "ui/PixelAvatar.h"
#include "ui/SettingsWindow.h"
#include "ui/TerminalPane.h"
#include "ui/Theme.h"
#include "ui/WindowController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QPainter>
#include <QStyleFactory>
#include <QTimer>

// A nested event loop for ms milliseconds. Session processes, layouts and paints keep going while
// main runs step by step.
static void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

static void save(QWidget* w, const QString& path) {
    w->grab().save(path);
    qInfo("%s", qPrintable(path));
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(Theme::darkPalette());
    // Installed before the controller exists, so everything built afterwards reads and writes the
    // in-memory store.
    Preferences::setShared(new MemoryPreferences);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/dash-shots");
    QDir().mkpath(out);

    VRNXWindowController c;
    c.window()->show();
    c.openProject(QDir::tempPath());
    SessionManager* m = c.sessionManager();
    // in and out are token counts. A ctx of -1 leaves contextPercent untouched. A null worktree
    // means none, and line is the text the session's command prints.
    struct Spec {
        const char* name;
        const char* agent;
        SessionState state;
        const char* model;
        qint64 in, out;
        double ctx;
        const char* worktree;
        const char* line;
    };
    const Spec fixtures[] = {
        {"Yaga", "claude", SessionState::generating, "claude-opus-4-1", 182340, 23110, 61, nullptr, "Editing src/ui/Dashboard.cpp"},
        {"Finist", "claude", SessionState::thinking, "claude-sonnet-4", 5400, 800, 12, "/home/me/proj/.varnix/worktrees/fix-login", "Reading 14 files"},
        {"Sadko", "codex", SessionState::userInput, "gpt-5-codex", 91000, 4000, 38, "/home/me/proj/.varnix/worktrees/sadko", "Allow command? git push origin sadko [y/n]"},
        {"Koschei", "claude", SessionState::idle, "", 0, 0, -1, nullptr, "Ready"},
        {"Gorynych", "codex", SessionState::needsAttention, "gpt-5", 1200000, 98000, 97, "/home/me/proj/.varnix/worktrees/a-very-long-branch-name-that-does-not-fit", "Error: tests failed (3)"},
        {"Ilya", "claude", SessionState::exited, "claude-haiku-4", 300, 20, 2, nullptr, "Process exited with code 0"},
        {"Dobrynya", "claude", SessionState::generating, "claude-opus-4-1", 44000, 12000, 44, "/home/me/proj/.varnix/worktrees/docs", "Writing README.md"},
        {"Alyosha", "codex", SessionState::thinking, "gpt-5-codex", 7000, 100, 8, nullptr, "Planning the migration"},
    };
    // Sessions are created in fixture order without activating them. The loop after the wait pairs
    // m->sessions[i] with fixtures[i], so it relies on the manager holding exactly these eight in
    // that order.
    for (const Spec& s : fixtures) {
        SessionManager::CreateOptions o;
        o.name = QString::fromLatin1(s.name);
        o.agent = AgentRegistry::provider(QString::fromLatin1(s.agent));
        // The line becomes printf's format string, so a % or backslash in it is read by printf and
        // a single quote ends the shell string.
        o.command = QStringLiteral("printf '%1\\n'; sleep 600").arg(QString::fromLatin1(s.line));
        if (s.worktree) o.worktreePath = QString::fromLatin1(s.worktree);
        o.activate = false;
        m->createSession(o);
    }
    // The 1.5 s gives the processes time to start and print before state, model, tokens and
    // context are set by hand.
    wait(1500);
    for (int i = 0; i < m->sessions.size(); ++i) {
        const SessionRef& s = m->sessions[i];
        const Spec& fixture = fixtures[i];
        s->state = fixture.state;
        s->model = QString::fromLatin1(fixture.model);
        s->tokensIn = fixture.in;
        s->tokensOut = fixture.out;
        if (fixture.ctx >= 0) s->contextPercent = fixture.ctx;
    }
    // Index 2, "Sadko", is made the active session before the dashboard is shown.
    m->activeSessionIndex = 2;
    c.toggleDashboard();
    wait(300);
    save(c.window(), out + "/dashboard.png");
    // The same dashboard is captured again at 700 px wide to show how the cards reflow.
    c.window()->resize(700, 860);
    wait(200);
    save(c.window(), out + "/dashboard-700.png");
    c.toggleDashboard();

    VRNXSettingsWindow::present();
    VRNXSettingsWindow* settings = VRNXSettingsWindow::shared();
    wait(300);
    save(settings, out + "/settings.png");
    settings->sessionNamesField()->setText(QStringLiteral("Ann, ") + QString(300, QLatin1Char('x')));
    // The change handlers are called directly after each field is set: a 300-character names list,
    // font entry 2 and theme entry 3. The inbox box is then unchecked before the shot.
    settings->sessionNamesChanged();
    settings->fontPopup()->setCurrentIndex(2);
    settings->fontChanged();
    settings->themePopup()->setCurrentIndex(3);
    settings->themeChanged();
    settings->inboxCheckbox()->setChecked(false);
    wait(100);
    save(settings, out + "/settings-refused.png");

    // Avatars and icons, drawn on a card-coloured strip at this process's scale.
    QWidget strip;
    strip.setFixedSize(520, 110);
    QPalette pal = strip.palette();
    pal.setColor(QPalette::Window, Theme::surface2());
    strip.setPalette(pal);
    strip.setAutoFillBackground(true);
    // Eight 36 px avatars sit 46 px apart from x=10, which leaves x at 378. The 90 px one then
    // sits at 388 and ends at 478, inside the 520 px strip.
    int x = 10;
    for (const char* seed : {"Yaga", "Finist", "Sadko", "Koschei", "Gorynych", "Ilya", "Dobrynya", "Alyosha"}) {
        auto* a = new PixelAvatar(QString::fromLatin1(seed), &strip);
        a->setGeometry(x, 10, 36, 36);
        x += 46;
    }
    auto* big = new PixelAvatar(QStringLiteral("Yaga"), &strip);
    big->setGeometry(x + 10, 10, 90, 90);
    x = 10;
    // Four icons are drawn at 18 and 36 px with 8 px gaps, so the row spans 10 + 4 × 70 = 290 px.
    const QList<QIcon> icons{AgentIcons::terminal(), AgentIcons::crown(),
                             AgentIcons::icon(*AgentRegistry::provider("claude")),
                             AgentIcons::icon(*AgentRegistry::provider("codex"))};
    for (const QIcon& icon : icons) {
        for (int size : {18, 36}) {
            auto* l = new QLabel(&strip);
            l->setGeometry(x, 60, size, size);
            // The icon drawn at this screen's pixel ratio, as menus and buttons ask for it.
            l->setPixmap(icon.pixmap(QSize(size, size), strip.devicePixelRatioF()));
            x += size + 8;
        }
    }
    strip.show();
    wait(200);
    save(&strip, out + "/avatars-icons.png");

    // The add menu is found by object name among visible top-level widgets. Nothing is saved if
    // none is visible.
    c.terminalPane()->popupAddMenu();
    wait(300);
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("addTabMenu") && w->isVisible()) save(w, out + "/add-menu.png");
    }
    // The program closes the window and returns without ever entering app.exec(). All the event
    // processing was done through wait().
    c.window()->close();
    return 0;
}
