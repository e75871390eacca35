#include "app/AppDelegate.h"

#include "app/AppIcon.h"
#include "attention/MenuBarStatus.h"
#include "attention/NotificationManager.h"
#include "attention/ProjectWindows.h"
#include "core/NotificationNames.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "orchestration/OrchEventsWatcher.h"
#include "orchestration/OrchestrationServer.h"
#include "orchestration/OrchestrationService.h"
#include "orchestration/OrchestratorConfig.h"
#include "platform/linux/DBusUserNotifier.h"
#include "platform/linux/LauncherEntryBadge.h"
#include "services/CrashPromptWindow.h"
#include "services/CrashReporter.h"
#include "sessions/SessionManager.h"
#include "sessions/SessionPersistence.h"
#include "services/VoiceInput.h"
#include "ui/terminal/AgentTerminalView.h"
#include "ui/LauncherWindow.h"
#include "ui/ProjectLauncher.h"
#include "ui/ProjectWindowDirectory.h"
#include "ui/MenuBarBuilder.h"
#include "ui/MenuCommands.h"
#include "ui/ShortcutManager.h"
#include <QLayout>
#include <QMenuBar>
#include "ui/TerminalAppearance.h"
#include "ui/Theme.h"
#include "ui/QuickWorkspacePanel.h"
#include "ui/WindowController.h"

#include <QApplication>
#include <QIcon>
#include <QImageReader>
#include <QStyleFactory>
#include <QTimer>

static void initResources() { Q_INIT_RESOURCE(resources); }

VRNXAppDelegate::VRNXAppDelegate(QObject* parent) : QObject(parent) {
    // The resources live in a static library; the linker drops their registration unless asked.
    initResources();
    // Quitting from every path (last window, Quit, signals, logout) ends here once.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        applicationShouldTerminate();
        applicationWillTerminate();
    });
    connect(this, &VRNXAppDelegate::projectChosen, this, &VRNXAppDelegate::openProject);

    // The attention views (notifications, inbox, tray) see the windows through this list.
    QPointer<VRNXAppDelegate> self(this);
    projectWindows_ = std::make_unique<ProjectWindows>(
        [self] { return self ? self->windowControllers_ : QList<VRNXWindowController*>(); },
        [self] {
            if (self) self->applicationShouldHandleReopen();
        });
    previousWindows_ = SessionWindows::setShared(projectWindows_.get());
}

VRNXAppDelegate::~VRNXAppDelegate() {
    if (&SessionWindows::shared() == projectWindows_.get()) SessionWindows::setShared(previousWindows_);
}

void VRNXAppDelegate::applicationDidFinishLaunching() {
    // Remember whether the previous run ended abnormally, then mark this one as running.
    VRNXCrashReporter::shared().armAtLaunch();

    // Dark appearance for the whole application, whatever the desktop's theme.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(Theme::darkPalette());

    // Application icon: a file next to the executable wins; the bundled one is the fallback.
    QIcon icon;
    if (auto path = findAppIcon(Paths::executablePath())) {
        QImageReader reader(*path);
        if (reader.canRead()) icon = QIcon(*path);
    }
    if (icon.isNull()) icon = QIcon(QString::fromLatin1(kBundledAppIcon));
    if (!icon.isNull()) QApplication::setWindowIcon(icon);

    QApplication::setQuitOnLastWindowClosed(true);

    // Desktop notifications ask no permission here; without a service on the bus they are logged.
    NotificationManager::installShared(std::make_unique<NotificationManager>(
        nullptr, std::make_shared<DBusUserNotifier>(), std::make_shared<LauncherEntryBadge>()));

    // Voice input: the microphone and the recogniser, and whether both can be used (logged).
    VoiceInput::install();

    VRNXMenuBarStatus::shared().start();

    startOrchestration();

    // Every change to a window's sessions is saved to its project's sessions file a second later.
    SessionPersistence::installAutosave();

    // The menu bar's items that need the window list and the launcher.
    MenuCommands& menus = MenuCommands::shared();
    menus.showLauncher = [self = QPointer<VRNXAppDelegate>(this)] {
        if (self) self->presentLauncher();
    };
    menus.openProject = [self = QPointer<VRNXAppDelegate>(this)](const QString& path) {
        if (self) self->openProject(path);
    };
    menus.projectWindows = [self = QPointer<VRNXAppDelegate>(this)] {
        return self ? self->windowControllers_ : QList<VRNXWindowController*>{};
    };

    // The application's chords, the settings chord among them, work from the launcher on.
    ShortcutManager::shared().install();

    NotificationCenter::shared().observe(kTerminalAppearanceDidChange, this,
                                         [this](const Notification&) { applyTerminalAppearance(); });

    // Over whatever window the start opened.
    QTimer::singleShot(VRNXCrashReporter::kPromptDelayMs, this, [] { VRNXCrashPromptWindow::presentPromptIfNeeded(); });

    if (initialProject_) {
        openProject(*std::exchange(initialProject_, std::nullopt));
        return;
    }
    presentLauncher();
}

void VRNXAppDelegate::startOrchestration() {
    QPointer<VRNXAppDelegate> self(this);
    // Connection threads may still call in while the process exits: the service outlives the
    // delegate and then finds no windows.
    static QPointer<VRNXAppDelegate> current;
    current = this;
    static ProjectWindowDirectory* const directory = new ProjectWindowDirectory(
        [] { return current ? current->windowControllers_ : QList<VRNXWindowController*>(); });
    static OrchestrationService* const service = new OrchestrationService(*directory, *directory);

    OrchestrationServer& server = OrchestrationServer::shared();
    server.setHandler([](const QString& orchestrator, const QString& tool, const QJsonObject& args) {
        return service->handle(orchestrator, tool, args);
    });
    server.start();

    // Crowned sessions get the bridge; their MCP configuration (it holds the token) goes with them.
    OrchestratorConfig::removeMcpConfigs();
    SessionManager::setCrownArguments([](const QUuid& id) { return OrchestratorConfig::launchArgs(id); });
    SessionManager::setCrownRelease([](const QUuid& id) { OrchestratorConfig::removeMcpConfig(id); });

    OrchEventsWatcher& events = OrchEventsWatcher::shared();
    events.setDeliver([self](const QUuid& id) {
        if (!self) return false;
        for (VRNXWindowController* controller : self->windowControllers_) {
            SessionManager* manager = controller->sessionManager();
            if (const SessionRef s = manager->session(id)) {
                manager->notifyOrchestrator(s, OrchestratorNotify::Event::turnFinished());
                return true;
            }
        }
        return false;
    });
    events.start();
}

void VRNXAppDelegate::presentLauncher() {
    auto* window = new VRNXLauncherWindow;
    auto* controller = new VRNXProjectLauncher(window);
    QPointer<VRNXAppDelegate> self(this);
    controller->onSelect = [self](const QString& path) {
        if (!self) return;
        self->launcher_ = nullptr;
        self->launcherController_ = nullptr;
        emit self->projectChosen(path);
    };
    controller->isProjectOpen = [self](const QString& path) {
        if (!self) return false;
        for (VRNXWindowController* c : self->windowControllers_) {
            if (c->sessionManager()->projectDir == path) return true;
        }
        return false;
    };
    controller->buildUI();
    controller->rebuildList();
    if (QLayout* layout = window->layout()) layout->setMenuBar(MenuBarBuilder::build(window));
    if (launcher_) launcher_->close();
    launcher_ = window;
    launcherController_ = controller;
    window->present();
}

void VRNXAppDelegate::openProject(const QString& path) {
    for (VRNXWindowController* controller : windowControllers_) {
        if (controller->sessionManager()->projectDir == path) {
            VRNXProjectWindow* window = controller->window();
            if (window->isMinimized()) window->showNormal();
            window->raise();
            window->activateWindow();
            return;
        }
    }
    auto* controller = new VRNXWindowController(this);
    adopt(controller);
    windowControllers_.append(controller);
    VRNXProjectWindow* window = controller->window();
    window->show();
    window->raise();
    window->activateWindow();
    controller->openProject(path);
}

void VRNXAppDelegate::adopt(VRNXWindowController* controller) {
    QPointer<VRNXAppDelegate> self(this);
    controller->openProjectHandler = [self](const QString& path) {
        if (self) self->openProject(path);
    };
    controller->onClosed = [self](VRNXWindowController* closed) {
        if (!self) return;
        self->windowControllers_.removeAll(closed);
        closed->deleteLater();
    };
}

void VRNXAppDelegate::applyTerminalAppearance() {
    // Each window at its own zoom: the configured size plus the window's delta.
    for (VRNXWindowController* controller : windowControllers_) {
        SessionManager* manager = controller->sessionManager();
        QList<AgentTerminalView*> views;
        for (const SessionRef& s : manager->sessions) {
            if (s->terminalView) views << s->terminalView.data();
        }
        TerminalAppearance::apply(views, manager->terminalFontDelta);
        controller->quickWorkspace()->applyAppearance();
    }
}

bool VRNXAppDelegate::applicationShouldHandleReopen() {
    if (!windowControllers_.isEmpty()) {
        // Activating the application again brings its last project window forward.
        VRNXWindowController* front = VRNXWindowController::keyController();
        if (!front) front = windowControllers_.last();
        front->window()->raise();
        front->window()->activateWindow();
        return true;
    }
    if (launcher_ && launcher_->isVisible()) {
        launcher_->raise();
        launcher_->activateWindow();
        return true;
    }
    presentLauncher();
    return true;
}

void VRNXAppDelegate::applicationShouldTerminate() {
    OrchestrationServer::shared().stop();
    QList<SessionManager*> managers;
    for (VRNXWindowController* controller : windowControllers_) managers << controller->sessionManager();
    SessionPersistence::shared().saveForQuit(managers);
}

void VRNXAppDelegate::applicationWillTerminate() {
    VRNXMenuBarStatus::shared().stop();
    // The token must not outlive the run in a file that nothing will remove.
    OrchestratorConfig::removeMcpConfigs();
    // A normal quit: the next start sees a clean exit.
    VRNXCrashReporter::shared().sentinel().clear();
}
