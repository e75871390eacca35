/*
 * Builds and runs one project window: the controller creates the window, lays out its three
 * columns (sidebar, terminal pane, right column) between a menu bar and a status bar, stacks
 * overlay panels above them, and routes shortcuts, palette commands, title-strip menus and dialogs
 * to the sessions of its own session manager. The project window passes its events to the
 * controller: activation makes the controller the key one and its manager the current one,
 * resizing reruns layoutOverlays, and closing runs windowWillClose, which saves and ends the
 * sessions and then calls onClosed. Git work such as repository detection and worktree creation or
 * removal runs on detached threads. Each result comes back through runOnMain and is guarded by a
 * weak pointer, so a window closed in the meantime is left alone. Callbacks handed to other
 * objects hold the controller through QPointer for the same reason.
 */
#include "ui/WindowController.h"

#include "automation/ToolkitManager.h"
#include "automation/WatchdogManager.h"
#include "core/NotificationNames.h"
#include "core/PreferenceKeys.h"
#include "core/MainThread.h"
#include "core/NotificationCenter.h"
#include "core/Preferences.h"
#include "git/WorktreeManager.h"
#include "services/FeedbackWindow.h"
#include "sessions/AgentStateMonitor.h"
#include "sessions/SessionManager.h"
#include "sessions/SessionPersistence.h"
#include "platform/linux/DesktopServices.h"
#include "ui/AlertDialog.h"
#include "ui/AutomationMenus.h"
#include "ui/BranchSwitcher.h"
#include "ui/CommandPalette.h"
#include "ui/PaletteCommands.h"
#include "ui/SettingsWindow.h"
#include "ui/Dashboard.h"
#include "ui/KeyChords.h"
#include "ui/OnboardingView.h"
#include "ui/ProjectManager.h"
#include "ui/MenuBarBuilder.h"
#include "ui/QuickWorkspacePanel.h"
#include "ui/ShortcutManager.h"
#include "ui/Sidebar.h"
#include "ui/StatusBar.h"
#include "ui/SymbolIcons.h"
#include "ui/TerminalPane.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"
#include "ui/files/FileTreeView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <thread>

namespace {

// The controller whose window was activated last. It is held weakly, so a deleted controller reads
// as null. keyController falls back to it when no project window is active.
QPointer<VRNXWindowController>& lastActiveController() {
    static QPointer<VRNXWindowController> controller;
    return controller;
}

// The shortcut handlers hold no window: each looks the key controller up when it runs.
void installShortcutHandlersOnce() {
    // Shortcut handlers are process-wide. The static flag lets the first controller install them
    // and makes every later call return at once, because each handler finds its window only when
    // it runs.
    static bool installed = false;
    if (installed) return;
    installed = true;
    ShortcutManager& shortcuts = ShortcutManager::shared();
    // Wraps an action taking (controller, pane) into a handler with no arguments. The handler does
    // nothing when there is no key controller, for example after every project window has closed.
    auto withPane = [](auto action) {
        return [action] {
            if (VRNXWindowController* c = VRNXWindowController::keyController()) action(c, c->terminalPane());
        };
    };
    // New and close act on the quick workspace while the focus is inside it.
    auto panelFocused = [](VRNXWindowController* c) {
        // Focus inside the panel is not enough on its own; the panel must also be shown for new
        // and close to target it.
        return c->quickWorkspace()->isShown() && c->quickWorkspace()->hasFocusInside();
    };
    // Otherwise a tab for the default provider opens in the terminal pane.
    shortcuts.onNewSession = withPane([panelFocused](VRNXWindowController* c, VRNXTerminalPane* pane) {
        if (panelFocused(c)) c->quickWorkspace()->addTab();
        else pane->newSessionForAgent(AgentRegistry::defaultProvider()->id());
    });
    shortcuts.onCloseSession = withPane([panelFocused](VRNXWindowController* c, VRNXTerminalPane* pane) {
        if (panelFocused(c)) c->quickWorkspace()->closeActiveTab();
        else pane->closeActiveTab();
    });
    shortcuts.onToggleQuickWorkspace =
        withPane([](VRNXWindowController* c, VRNXTerminalPane*) { c->toggleQuickWorkspace(); });
    // The number from the shortcut manager is passed on as it is. It is read as a position in the
    // tab bar, not as an index into the session list.
    shortcuts.onSwitchSession = [](int index) {
        // Alt+N counts tabs as the bar shows them (grouping reorders them).
        if (VRNXWindowController* c = VRNXWindowController::keyController()) c->terminalPane()->switchToTabPosition(index);
    };
    shortcuts.onNewSessionWithWorktree =
        withPane([](VRNXWindowController* c, VRNXTerminalPane*) { c->promptNewWorktreeSession(); });
    shortcuts.onToggleDashboard = withPane([](VRNXWindowController* c, VRNXTerminalPane*) { c->toggleDashboard(); });
    shortcuts.onToggleSidebar = withPane([](VRNXWindowController* c, VRNXTerminalPane*) { c->toggleSidebar(); });
    shortcuts.onNewOrchestratorSession =
        withPane([](VRNXWindowController*, VRNXTerminalPane* pane) { pane->newOrchestratorSession(); });
    // The second registered provider has its own shortcut. With fewer than two providers the
    // shortcut does nothing.
    shortcuts.onNewSecondAgentSession = withPane([](VRNXWindowController*, VRNXTerminalPane* pane) {
        const QList<AgentProviderRef>& providers = AgentRegistry::all();
        if (providers.size() >= 2) pane->newSessionForAgent(providers[1]->id());
    });
    shortcuts.onCommandPalette = withPane([](VRNXWindowController* c, VRNXTerminalPane*) { c->showCommandPalette(); });
    shortcuts.onZoomIn = withPane([](VRNXWindowController* c, VRNXTerminalPane*) { c->zoomActiveContent(1); });
    shortcuts.onZoomOut = withPane([](VRNXWindowController* c, VRNXTerminalPane*) { c->zoomActiveContent(-1); });
    shortcuts.onZoomReset = withPane([](VRNXWindowController* c, VRNXTerminalPane*) { c->resetActiveContentZoom(); });
    // Called last, once every handler above has been assigned.
    shortcuts.install();
}

}  // namespace

// ---------------------------------------------------------------------------------------------

VRNXSidebarResizeHandle::VRNXSidebarResizeHandle(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("sidebarResizeHandle"));
    setCursor(Qt::SplitHCursor);
    // The fixed width kWidth is also used by layoutOverlays to centre the handle on the sidebar's
    // right edge.
    setFixedWidth(kWidth);
    // Invisible: nothing painted, the columns show through.
    setAttribute(Qt::WA_NoSystemBackground);
}

// Only the left button starts a drag; other buttons go to the base handler. The x position is
// taken in scene (window) coordinates because the handle itself moves with the sidebar edge during
// the drag, and local coordinates would shift under the pointer.
void VRNXSidebarResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragging_ = true;
    lastX = int(std::lround(event->scenePosition().x()));
}

void VRNXSidebarResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) return QWidget::mouseMoveEvent(event);
    const int x = int(std::lround(event->scenePosition().x()));
    // dx is the change since the last event, not since the press. With lastX at 100 and the
    // pointer at 107, onDrag receives 7 and lastX becomes 107, so successive moves add up to the
    // whole drag.
    const int dx = x - lastX;
    // A move with no horizontal change sends nothing and leaves lastX as it is.
    if (dx == 0) return;
    lastX = x;
    if (onDrag) onDrag(dx);
}

void VRNXSidebarResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left-button release ends the drag, and the event always reaches the base handler.
    if (event->button() == Qt::LeftButton) dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------------

VRNXRightColumn::VRNXRightColumn(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("rightColumn"));
    // The column fills its own background with Theme::surface1() so that it does not show the
    // window colour.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::surface1());
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* pane = new QWidget(this);
    auto* paneLayout = new QVBoxLayout(pane);
    // The file tree sits in an inner pane with 12 at the sides, 36 on top and 8 at the bottom. It
    // takes all the spare height of the column (stretch 1).
    paneLayout->setContentsMargins(12, 36, 12, 8);
    paneLayout->setSpacing(0);
    fileTreePane_ = new QWidget(pane);
    fileTreePane_->setObjectName(QStringLiteral("fileTreePane"));
    auto* treeLayout = new QVBoxLayout(fileTreePane_);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    paneLayout->addWidget(fileTreePane_);
    fileTree_ = new VRNXFileTreeView(fileTreePane_);
    treeLayout->addWidget(fileTree_);
    column->addWidget(pane, 1);

    // The rule and the player panel sit below the tree at their natural heights.
    separator_ = vrnxSeparator(this);
    column->addWidget(separator_);
    player_ = new QWidget(this);
    player_->setObjectName(QStringLiteral("player"));
    auto* playerLayout = new QVBoxLayout(player_);
    playerLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(player_);
    // Nothing plays yet: the rule and the panel stay out of sight.
    separator_->hide();
    player_->hide();
}

// ---------------------------------------------------------------------------------------------

VRNXProjectWindow::VRNXProjectWindow(VRNXWindowController* controller)
    : QWidget(nullptr, Qt::Window), controller_(controller) {
    setObjectName(QStringLiteral("projectWindow"));
    // The window deletes itself when closed. The controller tests window_ before each use, and
    // that test then fails.
    setAttribute(Qt::WA_DeleteOnClose);
}

void VRNXProjectWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Base handling runs first. After that, only a change that leaves this window active notifies
    // the controller; losing activation is ignored.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && controller_) {
        controller_->windowDidBecomeKey();
    }
}

void VRNXProjectWindow::closeEvent(QCloseEvent* event) {
    // The controller tears down its sessions before the close is accepted. This handler never
    // refuses a close.
    if (controller_) controller_->windowWillClose();
    event->accept();
}

void VRNXProjectWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlays are placed by hand rather than by a layout, so every resize has to recompute
    // their geometry.
    if (controller_) controller_->layoutOverlays();
}

// ---------------------------------------------------------------------------------------------

VRNXWindowController::VRNXWindowController(QObject* parent) : QObject(parent), sessionManager_(new SessionManager(this)) {
    buildWindow();
    // The new window's manager becomes the current one straight away, as it would if the window
    // had just become key.
    SessionManager::setCurrent(sessionManager_);
    installShortcutHandlersOnce();
    // Every session a window's manager makes gets its terminal view.
    static const bool viewsInstalled = [] {
        SessionManager::setTerminalViewMaker([](Session& s) { VRNXTerminalPane::attachTerminalView(s); });
        return true;
    }();
    Q_UNUSED(viewsInstalled);
}

VRNXWindowController::~VRNXWindowController() {
    // A controller dropped with its window still open (tests, quit) closes it the same way.
    onClosed = nullptr;
    if (window_) {
        // Deleting the window directly skips its closeEvent, which is why windowWillClose is
        // called by hand first. It returns early if a close already ran.
        windowWillClose();
        delete window_.data();
    }
}

void VRNXWindowController::buildWindow() {
    window_ = new VRNXProjectWindow(this);
    VRNXProjectWindow* w = window_;
    w->setWindowTitle(QStringLiteral("Varnix"));
    w->setMinimumSize(kMinWidth, kMinHeight);
    w->resize(kDefaultWidth, kDefaultHeight);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, Theme::bg());
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    // With no primary screen the window keeps its default position.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Placement is the compositor's on Wayland; elsewhere the window opens centred.
        const QRect area = screen->availableGeometry();
        // Centres the default size in the available area. For an area centred at (960, 540) and a
        // 1200 x 800 window, the top-left corner goes to (360, 140).
        w->move(area.center() - QPoint(kDefaultWidth / 2, kDefaultHeight / 2));
    }

    // Main stack: the columns over the status bar.
    mainStack_ = new QWidget(w);
    mainStack_->setObjectName(QStringLiteral("mainStack"));
    auto* vertical = new QVBoxLayout(mainStack_);
    vertical->setContentsMargins(0, 0, 0, 0);
    vertical->setSpacing(0);

    auto* columns = new QWidget(mainStack_);
    columns->setObjectName(QStringLiteral("columns"));
    auto* horizontal = new QHBoxLayout(columns);
    horizontal->setContentsMargins(0, 0, 0, 0);
    // One point between the columns: the window's background shows as a hairline.
    horizontal->setSpacing(1);

    sidebar_ = new VRNXSidebar(sessionManager_, this, columns);
    // The stored width arrives already clamped to the allowed range and is rounded to whole
    // pixels. Because the width is fixed, the layout never resizes the sidebar; only
    // setSidebarWidth changes it.
    sidebarWidth_ = int(std::lround(storedSidebarWidth(Preferences::shared())));
    sidebar_->setFixedWidth(sidebarWidth_);
    horizontal->addWidget(sidebar_);

    terminalPane_ = new VRNXTerminalPane(columns);
    // Stretch 1 gives the terminal pane all the width left over by the fixed-width sidebar and
    // right column.
    horizontal->addWidget(terminalPane_, 1);

    rightColumn_ = new VRNXRightColumn(columns);
    rightColumn_->setFixedWidth(VRNXRightColumn::kWidth);
    horizontal->addWidget(rightColumn_);

    vertical->addWidget(columns, 1);
    statusBar_ = new VRNXStatusBar(sessionManager_, mainStack_);
    vertical->addWidget(statusBar_);
    {
        QPointer<VRNXWindowController> self(this);
        statusBar_->setFeedbackHandler([self] {
            if (self) VRNXFeedbackWindow::presentFor(self->sessionManager_);
        });
    }

    // Overlays, later ones on top.
    dashboard_ = new VRNXDashboard(sessionManager_, w);
    QPointer<VRNXWindowController> owner(this);
    // A dashboard card selects a session by id. The id is turned into an index at click time,
    // because indices shift as sessions close, and an id that is no longer known is ignored. A
    // selection also closes the dashboard.
    dashboard_->onSelectSession = [owner](const QUuid& id) {
        if (!owner) return;
        const int index = owner->sessionManager_->indexOf(id);
        if (index < 0) return;
        owner->terminalPane_->switchToSession(index);
        owner->toggleDashboard();
    };
    onboarding_ = new VRNXOnboardingView(w);
    onboarding_->hide();
    quickWorkspace_ = new VRNXQuickWorkspacePanel(w);
    // The panel places itself. It receives the status bar height here and the top inset in
    // layoutOverlays.
    quickWorkspace_->statusBarHeight = kStatusBarHeight;
    diffReview_ = new VRNXDiffReviewPanel(w);
    // When the diff review hides, keyboard focus goes back to the terminal pane, if the pane still
    // exists.
    diffReview_->onHidden = [this] {
        if (terminalPane_) terminalPane_->setFocus(Qt::OtherFocusReason);
    };
    // The controller filters the tab bar's events so that it can give the bar a context menu (see
    // eventFilter).
    terminalPane_->tabBar()->installEventFilter(this);

    QPointer<VRNXWindowController> self(this);
    onboarding_->quickWorkspaceProvider = [self]() -> VRNXQuickWorkspacePanel* {
        return self ? self->quickWorkspace_ : nullptr;
    };
    quickWorkspace_->projectDirProvider = [self]() -> std::optional<QString> {
        return self ? self->sessionManager_->projectDir : std::nullopt;
    };
    // The panel reports its visibility through this signal, which the connect below forwards to
    // the status bar's indicator.
    quickWorkspace_->onVisibilityChanged = [self](bool visible) {
        if (self) emit self->quickWorkspaceVisibilityChanged(visible);
    };
    statusBar_->setQuickWorkspaceHandler([self] {
        if (self) self->toggleQuickWorkspace();
    });
    connect(this, &VRNXWindowController::quickWorkspaceVisibilityChanged, statusBar_,
            &VRNXStatusBar::setQuickWorkspaceOpen);

    // The handle is a child of the window, not of the columns, so it can straddle the sidebar edge
    // and be raised above both columns.
    resizeHandle_ = new VRNXSidebarResizeHandle(w);
    resizeHandle_->onDrag = [self](int dx) {
        if (self) self->setSidebarWidth(self->sidebarWidth_ + dx);
    };

    buildTitleStrip();
    menuBar_ = MenuBarBuilder::build(w);

    rightColumnButton_ = vrnxSymbolButton(QStringLiteral("sidebar.right"), QStringLiteral("Toggle Panel"),
                                          QStringLiteral("Show/hide the right panel"), QSize(16, 16), w);
    rightColumnButton_->setObjectName(QStringLiteral("rightColumnButton"));
    connect(rightColumnButton_, &QToolButton::clicked, this, &VRNXWindowController::toggleRightColumn);

    // layoutOverlays uses the menu bar, the title strip and the right-column button, so it can run
    // only after all of them exist.
    layoutOverlays();
    terminalPane_->rebuildTabs();
}

void VRNXWindowController::buildTitleStrip() {
    // The strip is a child of the window and floats over the content; layoutOverlays moves it to
    // kTitleStripLeft just below the menu bar.
    titleStrip_ = new QWidget(window_);
    titleStrip_->setObjectName(QStringLiteral("titleStrip"));
    auto* layout = new QHBoxLayout(titleStrip_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    titleLabel_ = new QLabel(QStringLiteral("Varnix"), titleStrip_);
    titleLabel_->setObjectName(QStringLiteral("titleLabel"));
    titleLabel_->setFont(vrnxMonoFont(13, QFont::Medium));
    vrnxSetTextColor(titleLabel_, Theme::text1());
    layout->addWidget(titleLabel_, 0, Qt::AlignVCenter);
    // The tooltip includes the label of the current sidebar shortcut.
    sidebarButton_ = vrnxSymbolButton(QStringLiteral("sidebar.left"), QStringLiteral("Toggle Sidebar"),
                                      QStringLiteral("Show/hide the left sidebar (%1)")
                                          .arg(KeyChords::label(KeyChords::Command::ToggleSidebar)),
                                      QSize(16, 16), titleStrip_);
    sidebarButton_->setObjectName(QStringLiteral("sidebarButton"));
    layout->addWidget(sidebarButton_, 0, Qt::AlignVCenter);
    connect(sidebarButton_, &QToolButton::clicked, this, &VRNXWindowController::toggleSidebar);

    // Toolkit commands and watchdogs, each menu filled as it opens.
    const auto menuButton = [this, layout](const QString& symbol, const QString& name, const QString& tooltip,
                                           const QString& objectName, auto fill) {
        QToolButton* button = vrnxSymbolButton(symbol, name, tooltip, QSize(16, 16), titleStrip_);
        button->setObjectName(objectName);
        auto* menu = new QMenu(button);
        menu->setObjectName(objectName + QStringLiteral("Menu"));
        // The menu is refilled on every aboutToShow, so it reflects the managers' contents at the
        // moment it opens. On first open toolkitManager() and watchdogManager() also create their
        // managers.
        connect(menu, &QMenu::aboutToShow, this, [this, menu, fill] { fill(menu); });
        button->setMenu(menu);
        button->setPopupMode(QToolButton::InstantPopup);
        // No menu arrow: the strip shows plain 16-point symbols.
        button->setStyleSheet(button->styleSheet() + QStringLiteral(" QToolButton::menu-indicator { image: none; width: 0; }"));
        layout->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    toolkitButton_ = menuButton(QStringLiteral("hammer"), QStringLiteral("Toolkit"),
                                QStringLiteral("Toolkit commands"), QStringLiteral("toolkitButton"),
                                [this](QMenu* menu) { AutomationMenus::fillToolkitMenu(menu, toolkitManager()); });
    watchdogButton_ = menuButton(QStringLiteral("pawprint"), QStringLiteral("Watchdogs"), QStringLiteral("Watchdogs"),
                                 QStringLiteral("watchdogButton"),
                                 [this](QMenu* menu) { AutomationMenus::fillWatchdogMenu(menu, watchdogManager()); });
    // Fixed to its content width, so that hiddenSidebarTabInset can rely on width().
    titleStrip_->setFixedSize(titleStrip_->sizeHint().width(), kTitleStripHeight);
}

void VRNXWindowController::layoutOverlays() {
    // After the window has been deleted there is nothing to place.
    if (!window_) return;
    // The menu bar on top; everything else lives in the content below it.
    const int top = menuBar_->sizeHint().height();
    // The menu bar takes its preferred height across the full window width, and the content
    // rectangle starts just below it.
    menuBar_->setGeometry(0, 0, window_->width(), top);
    const QRect content = window_->rect().adjusted(0, top, 0, 0);
    mainStack_->setGeometry(content);
    // Apply column changes now, so that what is placed below sees the new geometry.
    for (QLayout* layout : {mainStack_->layout(), sidebar_->parentWidget()->layout()}) layout->activate();
    // The dashboard and the onboarding view cover the whole content area, status bar included.
    dashboard_->setGeometry(content);
    onboarding_->setGeometry(content);

    // The first row of the status bar. With the content bottom at 799 and a 24-high bar, statusTop
    // is 799 + 1 - 24 = 776.
    const int statusTop = content.bottom() + 1 - kStatusBarHeight;
    quickWorkspace_->topInset = top;
    quickWorkspace_->relayout();
    // The diff review is inset 24 at each side, starts 40 below the menu bar and ends 16 above the
    // status bar. std::max keeps both sizes non-negative in a tiny window. With width 1000, top 30
    // and statusTop 776, the rectangle is (24, 70, 952, 690).
    diffReview_->setGeometry(24, top + 40, std::max(0, content.width() - 48), std::max(0, statusTop - top - 16 - 40));

    // The handle straddles the sidebar's right edge, as tall as the columns.
    resizeHandle_->setGeometry(sidebarWidth_ - VRNXSidebarResizeHandle::kWidth / 2, top, VRNXSidebarResizeHandle::kWidth,
                               statusTop - top);
    // The handle is hidden along with the sidebar, so a hidden sidebar cannot be dragged.
    resizeHandle_->setVisible(!sidebar_->isHidden());
    titleStrip_->move(kTitleStripLeft, top);
    // The button sits 12 from the right edge of the content and 6 below the menu bar.
    rightColumnButton_->move(content.width() - 12 - rightColumnButton_->width(), top + 6);

    // Raising in this order sets the stacking: the overlays above the columns in list order, then
    // the handle, the title strip and the right-column button above every overlay, and the menu
    // bar on top. Repeating the raise on each layout restores this order after any of them has
    // been shown.
    for (QWidget* overlay : {static_cast<QWidget*>(dashboard_), static_cast<QWidget*>(onboarding_),
                             static_cast<QWidget*>(quickWorkspace_), static_cast<QWidget*>(diffReview_)}) {
        overlay->raise();
    }
    resizeHandle_->raise();
    titleStrip_->raise();
    rightColumnButton_->raise();
    menuBar_->raise();
}

// ---------------------------------------------------------------------------------------------

double VRNXWindowController::clampSidebarWidth(double width) {
    return std::clamp(width, kSidebarMinWidth, kSidebarMaxWidth);
}

double VRNXWindowController::storedSidebarWidth(const Preferences& prefs) {
    const std::optional<QVariant> stored = prefs.value(PrefKey::SidebarWidth);
    // A missing preference gives the default width.
    if (!stored) return kSidebarDefaultWidth;
    bool ok = false;
    const double width = stored->toDouble(&ok);
    // Only a number counts; a text or a boolean falls back to the default.
    const auto type = stored->typeId();
    if (!ok || !std::isfinite(width) || (type != QMetaType::Double && type != QMetaType::Int &&
                                         type != QMetaType::LongLong && type != QMetaType::Float)) {
        return kSidebarDefaultWidth;
    }
    return clampSidebarWidth(width);
}

QString VRNXWindowController::windowTitle(const QString& projectPath) {
    // cleanPath removes a trailing separator, so "/home/u/proj/" yields "proj". For "/" the file
    // name is empty, and the path itself is used instead.
    QString name = QFileInfo(QDir::cleanPath(projectPath)).fileName();
    if (name.isEmpty()) name = projectPath;
    return QStringLiteral("Varnix — ") + name;
}

bool VRNXWindowController::claimOnboarding(Preferences& prefs, bool hasSessions) {
    // Onboarding is claimed at most once: the first successful claim sets the flag. A window that
    // already has sessions never claims it and leaves the flag unset for a later window.
    if (hasSessions || prefs.boolValue(PrefKey::OnboardingHasShown).value_or(false)) return false;
    prefs.setValue(PrefKey::OnboardingHasShown, true);
    return true;
}

void VRNXWindowController::setSidebarWidth(double width) {
    // The preference keeps the clamped, unrounded value, while the widget gets it rounded to an
    // int. Each drag step writes the preference and reruns the layout.
    const double clamped = clampSidebarWidth(width);
    sidebarWidth_ = int(std::lround(clamped));
    sidebar_->setFixedWidth(sidebarWidth_);
    Preferences::shared().setValue(PrefKey::SidebarWidth, clamped);
    layoutOverlays();
}

bool VRNXWindowController::isSidebarHidden() const { return sidebar_->isHidden(); }

int VRNXWindowController::rightColumnWidth() const { return rightColumnCollapsed_ ? 0 : VRNXRightColumn::kWidth; }

int VRNXWindowController::hiddenSidebarTabInset() const {
    // When the sidebar is hidden, the tabs start 8 past the right end of the floating title strip.
    return kTitleStripLeft + titleStrip_->width() + 8;
}

void VRNXWindowController::toggleSidebar() {
    // Flips the sidebar's visibility. The tab row then moves to clear the title strip when the
    // sidebar is hidden, and layoutOverlays hides or moves the resize handle.
    sidebar_->setVisible(sidebar_->isHidden());
    terminalPane_->setTabStackLeading(isSidebarHidden() ? hiddenSidebarTabInset()
                                                        : VRNXTerminalPane::kDefaultTabStackLeading);
    layoutOverlays();
}

void VRNXWindowController::showCommandPalette() {
    // The palette receives a value snapshot of the window's state, taken at this call.
    PaletteCommands::WindowState state;
    state.projectDir = sessionManager_->projectDir;
    if (const SessionRef active = sessionManager_->activeSession()) {
        state.hasActiveSession = true;
        state.worktreePath = active->worktreePath;
        if (active->worktreePath) {
            // The branch the session follows; asked of git only while it is not known yet.
            state.worktreeBranch = active->branch ? active->branch
                                                  : WorktreeManager::shared().detectDefaultBranch(*active->worktreePath);
        }
        if (active->agent) {
            state.providerName = active->agent->displayName();
            state.models = active->agent->selectableModels();
        }
        // The model is copied even for a session without an agent.
        state.currentModel = active->model;
    }
    // Each session is listed with a detail built from its agent's display name and, when it is
    // known, its branch, joined by " · ".
    for (const SessionRef& session : sessionManager_->sessions) {
        QString detail = session->agent ? session->agent->displayName() : QString();
        if (session->branch) detail += QStringLiteral(" · ") + *session->branch;
        state.sessions << PaletteCommands::WindowState::SessionItem{session->name, detail, QStringLiteral("terminal")};
    }
    // The file list is gathered only when a project directory is set.
    if (state.projectDir) state.files = PaletteCommands::projectFiles(*state.projectDir);

    // The commands hold the window weakly: run after it closed, they do nothing.
    QPointer<VRNXWindowController> self(this);
    // Turns f(controller, args...) into a callable taking only args..., which forwards them while
    // the controller is alive.
    auto weak = [self](auto action) {
        return [self, action](auto&&... args) {
            if (self) action(self.data(), args...);
        };
    };
    PaletteCommands::Operations ops;
    ops.newSession = weak([](VRNXWindowController* c, const QString& agent) { c->terminalPane_->newSessionForAgent(agent); });
    ops.newOrchestrator = weak([](VRNXWindowController* c) { c->terminalPane_->newOrchestratorSession(); });
    ops.newWorktreeSession = weak([](VRNXWindowController* c) { c->promptNewWorktreeSession(); });
    ops.newTaskSession = weak([](VRNXWindowController* c) { c->promptNewTaskSession(); });
    ops.openProject = weak([](VRNXWindowController* c) { c->promptOpenProject(); });
    // The settings window does not depend on this controller, so it needs no weak wrapper.
    ops.settings = [] { VRNXSettingsWindow::present(); };
    ops.feedback = weak([](VRNXWindowController* c) { VRNXFeedbackWindow::presentFor(c->sessionManager_); });
    ops.toggleDashboard = weak([](VRNXWindowController* c) { c->toggleDashboard(); });
    ops.toggleSidebar = weak([](VRNXWindowController* c) { c->toggleSidebar(); });
    ops.quickWorkspace = weak([](VRNXWindowController* c) { c->toggleQuickWorkspace(); });
    ops.toggleRightColumn = weak([](VRNXWindowController* c) { c->toggleRightColumn(); });
    ops.reviewAndMerge = weak([](VRNXWindowController* c, const QString& path, const QString& branch) {
        c->reviewWorktree(path, branch);
    });
    ops.switchModel = weak([](VRNXWindowController* c, const QString& model) {
        if (const SessionRef active = c->sessionManager_->activeSession()) active->switchModel(model);
    });
    ops.switchSession = weak([](VRNXWindowController* c, int index) { c->terminalPane_->switchToSession(index); });
    ops.openFile = weak([](VRNXWindowController* c, const QString& relative) {
        // The relative path is resolved against the project directory. Without a project directory
        // the request is ignored.
        if (c->sessionManager_->projectDir) c->terminalPane_->openFile(QDir(*c->sessionManager_->projectDir).filePath(relative));
    });
    VRNXCommandPalette::shared().present(PaletteCommands::build(state, ops));
}

bool VRNXWindowController::isDashboardShown() const { return !dashboard_->isHidden(); }

void VRNXWindowController::toggleDashboard() {
    // Hiding sends focus back to the terminal only while this window is active, so a background
    // window does not steal focus.
    if (isDashboardShown()) {
        dashboard_->hide();
        // Keys go back to the terminal the dashboard covered.
        if (window_ && window_->isActiveWindow()) terminalPane_->setFocus();
        return;
    }
    // The dashboard is shown and placed first, then its cards are rebuilt from the current
    // sessions, and it takes keyboard focus.
    dashboard_->show();
    layoutOverlays();
    dashboard_->rebuildCards();
    dashboard_->setFocus();
}

void VRNXWindowController::toggleRightColumn() {
    rightColumnCollapsed_ = !rightColumnCollapsed_;
    rightColumn_->setFixedWidth(rightColumnWidth());
    // A zero-wide column would still leave its hairline.
    rightColumn_->setVisible(!rightColumnCollapsed_);
    // The terminal pane's add button moves to a different trailing offset while the column is
    // collapsed.
    terminalPane_->setAddButtonTrailing(rightColumnCollapsed_ ? VRNXTerminalPane::kCollapsedAddButtonTrailing
                                                              : VRNXTerminalPane::kDefaultAddButtonTrailing);
    layoutOverlays();
}

// ---------------------------------------------------------------------------------------------

VRNXWindowController* VRNXWindowController::forWindow(QWidget* window) {
    // Gives null for any window that is not a project window, such as a dialog, and for null.
    auto* projectWindow = qobject_cast<VRNXProjectWindow*>(window);
    return projectWindow ? projectWindow->controller() : nullptr;
}

VRNXWindowController* VRNXWindowController::activeController() {
    return forWindow(QApplication::activeWindow());
}

// Prefers the active project window. When focus is elsewhere or nowhere, it uses the last
// activated controller, but only if that controller's window still exists and it is not closing.
VRNXWindowController* VRNXWindowController::keyController() {
    if (VRNXWindowController* active = activeController()) return active;
    VRNXWindowController* last = lastActiveController().data();
    return last && last->window() && !last->closing_ ? last : nullptr;
}

void VRNXWindowController::windowDidBecomeKey() {
    // Makes this controller the fallback for keyController and its manager the current one.
    lastActiveController() = this;
    SessionManager::setCurrent(sessionManager_);
}

void VRNXWindowController::windowWillClose() {
    // Runs at most once per controller, although closeEvent and the destructor both call it.
    if (closing_) return;
    closing_ = true;
    // Cleared so that keyController cannot return a controller that is closing.
    if (lastActiveController() == this) lastActiveController() = nullptr;

    // Saving comes before ending the sessions, so the saved state holds the sessions that were
    // still live.
    saveSessions();
    // The window takes its tabs with it: none of a session's exit handling runs for these ends.
    sessionManager_->endAllSessions();
    quickWorkspace_->terminateAllShells();
    diffReview_->resolvePendingOnWindowClose();
    // The current manager is cleared only when it belongs to this window, so closing a background
    // window leaves another window's manager in place.
    if (SessionManager::current() == sessionManager_) SessionManager::setCurrent(nullptr);
    emit closed();
    // The handler is moved out and cleared before the call, so it runs at most once.
    if (auto handler = std::move(onClosed)) {
        onClosed = nullptr;
        handler(this);
    }
}

// ---------------------------------------------------------------------------------------------

void VRNXWindowController::openProject(const QString& path) {
    sessionManager_->projectDir = path;
    // The window that opens a project makes its manager the current one at once, without waiting
    // for activation.
    SessionManager::setCurrent(sessionManager_);

    ProjectManager::shared().recordOpened(path);

    // Repository detection runs git; the window must not wait for it.
    std::thread([path] { WorktreeManager::shared().detectRepoRoot(path); }).detach();

    toolkitManager()->setProjectDirectory(path);
    watchdogManager()->loadForProject(path);

    window_->setWindowTitle(windowTitle(path));

    // Decided now, before the deferred step, from whether saved sessions exist for this path.
    restoreWanted_ = restoreWanted(path);

    // The rest once the window is on screen.
    QTimer::singleShot(0, this, [this] {
        if (!window_ || closing_) return;
        if (restoreWanted_) restoreSessions();
        else clearSavedSessions();
        // Posted after the restore, so listeners see the restored sessions.
        NotificationCenter::shared().post(kSessionListDidChange, sessionManager_);
        // Runs after the restore, so restored sessions count as existing sessions and prevent the
        // onboarding claim.
        if (claimOnboarding(Preferences::shared(), !sessionManager_->sessions.isEmpty())) {
            showOnboarding(QStringLiteral("Continue"));
        }
    });
}

ToolkitManager* VRNXWindowController::toolkitManager() {
    // Created on first use and owned by this controller as its QObject parent.
    if (!toolkitManager_) toolkitManager_ = new ToolkitManager(sessionManager_, &DesktopServices::openFile, this);
    return toolkitManager_;
}

WatchdogManager* VRNXWindowController::watchdogManager() {
    // Created on first use in the same way, with the second constructor argument left empty.
    if (!watchdogManager_) watchdogManager_ = new WatchdogManager(sessionManager_, {}, &DesktopServices::openFile, this);
    return watchdogManager_;
}

void VRNXWindowController::promptOpenProject() {
    QFileDialog* chooser = vrnxDirectoryChooser(window_, QStringLiteral("Open Project"),
                                                QStringLiteral("Choose a directory to open with Claude Code"));
    chooser->setObjectName(QStringLiteral("openProjectChooser"));
    QPointer<VRNXWindowController> self(this);
    connect(chooser, &QFileDialog::fileSelected, this, [self](const QString& path) {
        // An empty selection is ignored. The path is cleaned and handed to openProjectHandler,
        // which chooses how it opens; with no handler nothing happens.
        if (!self || path.isEmpty()) return;
        if (self->openProjectHandler) self->openProjectHandler(QDir::cleanPath(path));
    });
    chooser->open();
}

void VRNXWindowController::presentProjectLauncher() {
    // The launcher comes from whoever set the handler; without one the call does nothing.
    if (presentLauncherHandler) presentLauncherHandler();
}

void VRNXWindowController::promptNewWorktreeSession() {
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("worktreeNameField"));
    field->setPlaceholderText(QStringLiteral("feature-name"));
    field->setFixedSize(200, 24);
    auto* alert = new AlertDialog(window_, QStringLiteral("New Session with Worktree"),
                                  QStringLiteral("Enter a branch name for the new worktree:"),
                                  {QStringLiteral("Create"), QStringLiteral("Cancel")});
    alert->setObjectName(QStringLiteral("newWorktreeSheet"));
    alert->setAccessoryView(field);
    alert->setInitialFocus(field);
    QPointer<VRNXWindowController> self(this);
    alert->onFinish = [self, field](int button) {
        // Button 0 is Create. Any other button ends the dialog with no effect, and a name that is
        // blank after trimming is ignored.
        if (!self || button != 0) return;
        const QString name = field->text().trimmed();
        if (name.isEmpty()) return;
        // The name is used as typed, with the default provider and no initial prompt.
        self->createWorktreeSession({name, AgentRegistry::defaultProvider()->id(), std::nullopt});
    };
    alert->present();
}

void VRNXWindowController::promptNewTaskSession() {
    auto* accessory = new QWidget;
    accessory->setObjectName(QStringLiteral("taskAccessory"));
    accessory->setFixedWidth(340);
    auto* stack = new QVBoxLayout(accessory);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto label = [accessory](const QString& text) {
        auto* l = new QLabel(text, accessory);
        l->setFont(Theme::uiFont(11, QFont::Medium));
        vrnxSetTextColor(l, Theme::text2());
        return l;
    };
    auto* task = new QPlainTextEdit(accessory);
    task->setObjectName(QStringLiteral("taskBox"));
    task->setFixedSize(340, 72);
    task->setFont(Theme::uiFont(12));
    task->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    task->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    task->document()->setDocumentMargin(4);
    task->setTabChangesFocus(true);
    auto* branch = new QLineEdit(accessory);
    branch->setObjectName(QStringLiteral("taskBranchField"));
    branch->setPlaceholderText(QStringLiteral("auto from task"));
    branch->setFixedWidth(340);
    auto* agent = new QComboBox(accessory);
    agent->setObjectName(QStringLiteral("taskAgentPopup"));
    // The order of these items matters: the completion maps index 1 to the second agent id.
    agent->addItems({QStringLiteral("Claude"), QStringLiteral("Codex")});
    agent->setCurrentIndex(0);
    agent->setFixedWidth(340);
    stack->addWidget(label(QStringLiteral("Task")));
    stack->addWidget(task);
    stack->addSpacing(10);
    stack->addWidget(label(QStringLiteral("Branch")));
    stack->addWidget(branch);
    stack->addSpacing(10);
    stack->addWidget(label(QStringLiteral("Agent")));
    stack->addWidget(agent);

    auto* alert = new AlertDialog(window_, QStringLiteral("New Task in Worktree"),
                                  QStringLiteral("Describe the task. A worktree is created and an agent starts on it."),
                                  {QStringLiteral("Create"), QStringLiteral("Cancel")});
    alert->setObjectName(QStringLiteral("newTaskSheet"));
    alert->setAccessoryView(accessory);
    alert->setInitialFocus(task);
    QPointer<VRNXWindowController> self(this);
    // Only Create with non-blank task text starts anything.
    alert->onFinish = [self, task, branch, agent](int button) {
        if (!self || button != 0) return;
        const QString text = task->toPlainText().trimmed();
        if (text.isEmpty()) return;
        const QString request = branch->text().trimmed();
        // Without a typed branch, the name is derived from the task text; a typed branch goes
        // through safeBranchName. The task text becomes the session's initial prompt.
        const QString name = request.isEmpty() ? WorktreeManager::branchNameFromTask(text)
                                               : WorktreeManager::safeBranchName(request);
        // Index 1 picks the second agent id, and any other index the first.
        const QString agentID = agent->currentIndex() == 1 ? QStringLiteral("codex") : QStringLiteral("claude");
        self->createWorktreeSession({name, agentID, text});
    };
    alert->present();
}

void VRNXWindowController::createWorktreeSession(const WorktreeSessionRequest& request) {
    // The project directory is copied before the thread starts, so the thread never touches the
    // manager.
    const std::optional<QString> projectDir = sessionManager_->projectDir;
    QPointer<VRNXWindowController> self(this);
    // The busy cursor is reset in the main-thread callback, before any result is shown.
    if (window_) window_->setCursor(Qt::BusyCursor);
    // git may take a while on a large repository; the window stays responsive meanwhile.
    std::thread([self, request, projectDir] {
        std::optional<QString> root;
        // A missing or empty project directory leaves root empty, which is reported as not being
        // in a repository.
        if (projectDir && !projectDir->isEmpty()) root = WorktreeManager::resolveRepoRoot(*projectDir);
        WorktreeManager::Created created;
        // The worktree is created from the requested branch name, with the second argument left
        // empty.
        if (root) created = WorktreeManager::shared().createWorktree(request.branch, std::nullopt, *root);
        // Back on the main thread, the window may have closed while git ran, so self and window_
        // are checked before anything else.
        runOnMain([self, request, root, created] {
            if (!self || !self->window_) return;
            self->window_->unsetCursor();
            if (!root) {
                self->showWorktreeError(QStringLiteral("This project isn't inside a git repository."));
                return;
            }
            if (!created.ok()) {
                self->showWorktreeError(created.error->description());
                return;
            }
            // The selected file is cleared before the new session is created and made active.
            self->terminalPane_->clearSelectedFile();
            SessionManager::CreateOptions options;
            options.name = request.branch;
            options.worktreePath = created.path;
            options.agent = AgentRegistry::provider(request.agentID);
            options.initialPrompt = request.initialPrompt;
            options.activate = true;
            self->sessionManager_->createSession(options);
        });
    }).detach();
}

void VRNXWindowController::showWorktreeError(const QString& text) {
    // A warning alert with a single OK button, parented to this window.
    auto* alert = new AlertDialog(window_, QStringLiteral("Worktree Error"), text, {QStringLiteral("OK")},
                                  AlertDialog::Style::Warning);
    alert->setObjectName(QStringLiteral("worktreeErrorAlert"));
    alert->present();
}

void VRNXWindowController::zoomActiveContent(double step) {
    // The quick workspace zooms its own text when it has the focus.
    if (quickWorkspace_->isShown() && quickWorkspace_->hasFocusInside()) quickWorkspace_->zoom(step);
    else terminalPane_->zoomActiveContent(step);
}

void VRNXWindowController::resetActiveContentZoom() {
    // Uses the same focus rule as zoomActiveContent.
    if (quickWorkspace_->isShown() && quickWorkspace_->hasFocusInside()) quickWorkspace_->resetZoom();
    else terminalPane_->resetZoom();
}

void VRNXWindowController::toggleQuickWorkspace() { quickWorkspace_->toggle(); }

bool VRNXWindowController::isQuickWorkspaceShown() const { return quickWorkspace_->isShown(); }

// Both entry points show the onboarding view with "Done" in place of the first-launch "Continue".
void VRNXWindowController::showDependencyCheck() { showOnboarding(QStringLiteral("Done")); }

void VRNXWindowController::checkDependencies() { showOnboarding(QStringLiteral("Done")); }

void VRNXWindowController::showOnboarding(const QString& continueTitle) {
    // The view is shown and then placed by layoutOverlays before it takes focus and probes.
    onboarding_->setContinueTitle(continueTitle);
    onboarding_->show();
    layoutOverlays();
    onboarding_->setFocus(Qt::OtherFocusReason);
    onboarding_->probeAndRender();
}

bool VRNXWindowController::restoreWanted(const QString& path) const {
    return SessionPersistence::shared().hasSessionsToRestore(path);
}

void VRNXWindowController::restoreSessions() {
    // Does nothing without a project directory.
    if (sessionManager_->projectDir) SessionPersistence::shared().restoreSessions(*sessionManager_->projectDir, *sessionManager_);
}

void VRNXWindowController::clearSavedSessions() {
    if (sessionManager_->projectDir) SessionPersistence::shared().clearSavedSessions(*sessionManager_->projectDir);
}

// Saves whatever the manager holds, whether or not a project directory is set.
void VRNXWindowController::saveSessions() { SessionPersistence::shared().saveSessions(*sessionManager_); }

// ---------------------------------------------------------------------------------------------

bool VRNXWindowController::reviewWorktree(const QString& worktreePath, const QString& branch,
                                          VRNXDiffReviewPanel::Completion onComplete) {
    const std::optional<QString> projectDir = sessionManager_->projectDir;
    // Unlike createWorktreeSession, this resolves the root on the calling thread, before the panel
    // opens.
    const std::optional<QString> root =
        projectDir && !projectDir->isEmpty() ? WorktreeManager::resolveRepoRoot(*projectDir) : std::nullopt;
    // Returns false, after showing an error, when no repository is found; true means the panel was
    // presented.
    if (!root) {
        showWorktreeError(QStringLiteral("This project isn't inside a git repository."));
        return false;
    }
    // The default completion cleans up only after a merge for which cleanup was requested.
    if (!onComplete) {
        QPointer<VRNXWindowController> self(this);
        const QString repoRoot = *root;
        onComplete = [self, worktreePath, branch, repoRoot](const VRNXDiffReviewPanel::Outcome& outcome) {
            if (self && outcome.kind == VRNXDiffReviewPanel::Outcome::Kind::merged && outcome.cleanupRequested)
                self->cleanUpWorktree(worktreePath, branch, repoRoot);
        };
    }
    diffReview_->present(worktreePath, branch, *root, std::move(onComplete));
    return true;
}

void VRNXWindowController::cleanUpWorktree(const QString& worktreePath, const QString& branch, const QString& root) {
    // The worktree's tabs would be left in a deleted directory.
    for (int i = int(sessionManager_->sessions.size()) - 1; i >= 0; --i) {
        if (sessionManager_->sessions[i]->worktreePath == worktreePath) sessionManager_->closeSession(i);
    }
    QPointer<VRNXWindowController> self(this);
    // The removal runs on a detached thread. The branch is deleted only after the worktree has
    // been removed successfully.
    std::thread([self, worktreePath, branch, root] {
        WorktreeManager& wm = WorktreeManager::shared();
        std::optional<QString> error;
        if (std::optional<WorktreeManager::WorktreeError> failed = wm.removeWorktree(root, worktreePath)) {
            error = failed->description();
        } else if (std::optional<QString> branchError = wm.deleteBranch(branch, root)) {
            // A branch failure after a successful removal reports both facts in a single message.
            error = QStringLiteral("The worktree was removed, but its branch was kept: ") + *branchError;
        }
        runOnMain([self, error] {
            if (!self) return;
            // The session-change notice is posted whether or not an error occurred.
            NotificationCenter::shared().post(kSessionsDidChange, self->sessionManager_);
            if (error) self->showWorktreeError(*error);
        });
    }).detach();
}

bool VRNXWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Only context-menu events on the tab bar are intercepted. Returning true keeps the bar's own
    // handling from running.
    if (terminalPane_ && watched == terminalPane_->tabBar() && event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        QWidget* bar = terminalPane_->tabBar();
        // The global position is mapped into the bar's coordinates. childAt gives null over empty
        // bar space, and then no menu appears.
        showTabContextMenu(bar->childAt(bar->mapFromGlobal(menuEvent->globalPos())), menuEvent->globalPos());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void VRNXWindowController::showTabContextMenu(QWidget* under, const QPoint& globalPos) {
    // The session a tab or a worktree chip stands for (a chip heads its group's tabs).
    VRNXSessionTab* tab = nullptr;
    QWidget* anchor = nullptr;
    // Climbs from the widget under the pointer until a tab is found. A group chip stands for the
    // first tab that follows it in tabViews.
    for (QWidget* w = under; w && !tab; w = w->parentWidget()) {
        if (auto* t = qobject_cast<VRNXSessionTab*>(w)) {
            tab = t;
            anchor = t;
        } else if (auto* chip = qobject_cast<VRNXGroupChip*>(w)) {
            const QList<QWidget*>& views = terminalPane_->tabViews();
            for (qsizetype i = views.indexOf(chip) + 1; i < views.size() && !tab; ++i)
                tab = qobject_cast<VRNXSessionTab*>(views[i]);
            anchor = chip;
        }
    }
    const int index = tab ? tab->model().index : -1;
    // Without a tab, or with an index outside the session list, no menu appears.
    if (index < 0 || index >= sessionManager_->sessions.size()) return;
    const SessionRef session = sessionManager_->sessions[index];

    auto* menu = new QMenu(window_);
    menu->setObjectName(QStringLiteral("tabContextMenu"));
    // The menu deletes itself after it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<VRNXWindowController> self(this);
    QPointer<QWidget> weakAnchor(anchor);
    // A worktree session with a non-empty branch gets Review & Merge. Any other session in a
    // project gets Switch Branch instead.
    if (session->worktreePath && session->branch && !session->branch->isEmpty()) {
        const QString path = *session->worktreePath;
        const QString branch = *session->branch;
        // A single & marks a mnemonic in Qt menu text, so each & in the branch is doubled. A
        // branch "a&b" then shows as "Review & Merge a&b…".
        QAction* review = menu->addAction(QStringLiteral("Review && Merge %1…").arg(QString(branch).replace(QLatin1Char('&'), QStringLiteral("&&"))));
        review->setObjectName(QStringLiteral("reviewWorktreeAction"));
        connect(review, &QAction::triggered, this, [self, path, branch] {
            if (self) self->reviewWorktree(path, branch);
        });
    } else if (sessionManager_->projectDir && !sessionManager_->projectDir->isEmpty()) {
        const QString dir = *sessionManager_->projectDir;
        QAction* switchBranch = menu->addAction(QStringLiteral("Switch Branch…"));
        switchBranch->setObjectName(QStringLiteral("switchBranchAction"));
        // The anchor is held weakly, so the switcher may receive null if the tab went away before
        // the action ran.
        connect(switchBranch, &QAction::triggered, this, [dir, weakAnchor] {
            BranchSwitcher::showMenu(dir, weakAnchor.data());
        });
    }
    // When neither action applies the menu is empty, and it is deleted without being shown.
    if (menu->isEmpty()) {
        delete menu;
        return;
    }
    menu->popup(globalPos);
}
