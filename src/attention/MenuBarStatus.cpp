/*
 * Drives the application's tray status item. start creates the item through statusItemFactory,
 * gives it a menu, and subscribes to session notifications and to attention-count changes; each of
 * these only restarts a 250 ms single-shot timer. When the timer fires, refresh passes
 * statesProvider's states to MenuBarStatusModel::summary, sets the item's image and a tooltip that
 * adds the attention count, and rebuilds the menu unless it is open. Menu actions and the item's
 * activation lead to menuSelectSession or showInbox, which creates the inbox popover on first use.
 * stop undoes start.
 */
#include "attention/MenuBarStatus.h"

#include "core/NotificationNames.h"
#include "attention/InboxPopover.h"
#include "attention/NotificationManager.h"
#include "attention/SessionWindows.h"
#include "attention/StatusItem.h"
#include "attention/TrayStatusItem.h"
#include "core/NotificationCenter.h"
#include "sessions/SessionManager.h"
#include "ui/SymbolIcons.h"
#include "ui/Theme.h"

#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace {

// A transparent 16 px pixmap holding an 8 px dot inset 4 px on each side, used as the icon for
// sessions that are not orchestrators.
QIcon dotIcon(const QColor& color) {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QRectF(4, 4, 8, 8));
    return QIcon(pixmap);
}

}  // namespace

VRNXMenuBarStatus::VRNXMenuBarStatus(SessionWindows* windows, QObject* parent) : QObject(parent), windows_(windows) {
    // Both hooks are public members that get their defaults here, so they can be replaced before
    // start(); statesProvider reads this->windows() on each call.
    statesProvider = [this] { return MenuBarStatusModel::allStates(this->windows()); };
    statusItemFactory = []() -> std::unique_ptr<StatusItem> {
        // A null result means no status item; start then skips the menu and activation but still
        // observes notifications.
        if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
        return std::make_unique<TrayStatusItem>();
    };
    refreshTimer_.setSingleShot(true);
    refreshTimer_.setInterval(250);
    connect(&refreshTimer_, &QTimer::timeout, this, &VRNXMenuBarStatus::refresh);
}

VRNXMenuBarStatus::~VRNXMenuBarStatus() {
    stop();
    // The popover is created without a Qt parent, so it is deleted here by hand.
    delete std::exchange(inboxPopover_, nullptr);
}

VRNXMenuBarStatus& VRNXMenuBarStatus::shared() {
    // Never destroyed: the tray icon must not outlive the application object in a static.
    static auto* instance = new VRNXMenuBarStatus;
    return *instance;
}

SessionWindows& VRNXMenuBarStatus::windows() const { return windows_ ? *windows_ : SessionWindows::shared(); }

void VRNXMenuBarStatus::start() {
    // A second start() while started returns at once, so observers are never registered twice.
    if (started_) return;
    started_ = true;
    statusItem_ = statusItemFactory ? statusItemFactory() : nullptr;
    if (statusItem_) {
        menu_ = new QMenu;
        // The menu is rebuilt right before each opening, as well as after refreshes while it is
        // closed.
        connect(menu_, &QMenu::aboutToShow, this, &VRNXMenuBarStatus::rebuildMenu);
        statusItem_->setMenu(menu_);
        QPointer<VRNXMenuBarStatus> self(this);
        // The handler captures a guarded pointer, so an activation after this object is destroyed
        // does nothing.
        statusItem_->onActivated = [self](const QRect& geometry) {
            if (self) self->showInbox(geometry);
        };
        rebuildMenu();
    }
    NotificationCenter& center = NotificationCenter::shared();
    // Each observation's connection is kept, and the attention-count connection joins the same
    // list, so stop() can disconnect them all.
    for (const char* name : {kSessionStateDidChange, kSessionListDidChange, kSessionsDidChange, kActiveSessionDidChange}) {
        observations_ << center.observe(name, this, [this](const Notification&) { scheduleRefresh(); });
    }
    observations_ << connect(&NotificationManager::shared(), &NotificationManager::attentionCountChanged, this,
                             &VRNXMenuBarStatus::scheduleRefresh);
    // The first refresh runs at once instead of waiting for the timer's delay.
    refresh();
}

void VRNXMenuBarStatus::stop() {
    for (const QMetaObject::Connection& c : observations_) disconnect(c);
    observations_.clear();
    refreshTimer_.stop();
    statusItem_.reset();
    delete std::exchange(menu_, nullptr);
    // Clearing started_ lets a later start() build everything again.
    started_ = false;
}

void VRNXMenuBarStatus::scheduleRefresh() {
    // Before start() or after stop(), changes are ignored instead of scheduled.
    if (!started_) return;
    refreshTimer_.start();
}

QString VRNXMenuBarStatus::tooltip(const MenuBarStatusModel::Summary& summary, int attentionCount) {
    // Example: a summary tooltip "2 agents working" with a count of 1 gives "2 agents working\n1
    // session needs attention"; a count of zero or less leaves the summary tooltip unchanged.
    if (attentionCount < 1) return summary.tooltip;
    return summary.tooltip + QStringLiteral("\n") + QString::number(attentionCount) +
           (attentionCount == 1 ? QStringLiteral(" session needs attention") : QStringLiteral(" sessions need attention"));
}

void VRNXMenuBarStatus::refresh() {
    // The count goes up before the early return, so calls are tallied even when there is no status
    // item.
    ++refreshCount_;
    if (!statusItem_) return;
    const MenuBarStatusModel::Summary summary = MenuBarStatusModel::summary(statesProvider());
    const QString text = tooltip(summary, NotificationManager::shared().attentionCount());
    // The image receives the summary's own tooltip, while the item's tooltip receives the text
    // extended with the attention count.
    statusItem_->setImage(summary.symbolName, summary.count, summary.tooltip);
    statusItem_->setToolTip(text);
    // Some status hosts copy the menu once and never ask again: keep it current (but never
    // under the pointer of a user who is reading it).
    if (menu_ && !menu_->isVisible()) rebuildMenu();
}

void VRNXMenuBarStatus::rebuildMenu() {
    if (!menu_) return;
    menu_->clear();
    using Line = MenuBarStatusModel::MenuLine;
    for (const Line& line : MenuBarStatusModel::menuLines(windows())) {
        switch (line.kind) {
        // Empty and header lines become disabled actions: they read as labels and cannot be
        // triggered.
        case Line::Kind::Empty:
        case Line::Kind::Header: {
            QAction* header = menu_->addAction(line.text);
            header->setEnabled(false);
            break;
        }
        case Line::Kind::Separator: menu_->addSeparator(); break;
        case Line::Kind::Session: {
            const QIcon icon = line.isOrchestrator ? SymbolIcons::icon(QStringLiteral("crown.fill"), Theme::yellow())
                                                   : dotIcon(Theme::stateColor(line.state));
            QAction* item = menu_->addAction(icon, line.text + QStringLiteral("  ") + MenuBarStatusModel::stateWord(line.state));
            item->setData(line.index);
            // The manager is captured as a QPointer, so closing its window while the menu exists
            // makes the action do nothing.
            QPointer<SessionManager> manager(line.manager);
            const int index = line.index;
            connect(item, &QAction::triggered, this, [this, manager, index] {
                if (manager) menuSelectSession(manager, index);
            });
            break;
        }
        }
    }
    menu_->addSeparator();
    // "Show Inbox" is always the last entry, after a separator.
    QAction* inbox = menu_->addAction(SymbolIcons::icon(QStringLiteral("tray.full"), Theme::text2()),
                                      QStringLiteral("Show Inbox"));
    // An empty rectangle is passed, so the inbox opens at the cursor.
    connect(inbox, &QAction::triggered, this, [this] { showInbox(); });
}

void VRNXMenuBarStatus::menuSelectSession(SessionManager* manager, int index) {
    SessionWindows& w = windows();
    // As in the inbox, a manager that is gone or no longer listed only brings the application
    // forward.
    if (!manager || !w.managers().contains(manager)) {
        w.activateApplication();
        return;
    }
    w.showSession(manager, index);
}

void VRNXMenuBarStatus::showInbox(const QRect& globalAnchor) {
    // Created on first use with the same windows_, possibly null, so the popover falls back to the
    // shared windows as this object does.
    if (!inboxPopover_) inboxPopover_ = new VRNXInboxPopover(windows_);
    // A 1 by 1 rectangle at the cursor stands in as the anchor when none is given.
    const QRect anchor = globalAnchor.isEmpty() ? QRect(QCursor::pos(), QSize(1, 1)) : globalAnchor;
    inboxPopover_->showAt(anchor);
}
