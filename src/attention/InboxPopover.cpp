/*
 * Wraps a VRNXInbox in a frameless popup frame with a one-pixel border, places it next to an
 * anchor rectangle, and closes it when an entry is activated. Opening always reloads the inbox
 * first. While the popup is shown, each kSessionsDidChange notification starts a zero-delay
 * single-shot timer, so several notifications in one event-loop pass lead to one reload. Hiding
 * stops any pending reload.
 */
#include "attention/InboxPopover.h"

#include "core/NotificationNames.h"
#include "attention/Inbox.h"
#include "core/NotificationCenter.h"
#include "ui/Theme.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

VRNXInboxPopover::VRNXInboxPopover(SessionWindows* windows, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("inboxPopover"));
    setFrameShape(QFrame::NoFrame);
    setStyleSheet(QStringLiteral("#inboxPopover { border: 1px solid %1; background: %2; }")
                      .arg(Theme::surface3().name(), Theme::surface1().name()));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    inbox_ = new VRNXInbox(windows, this);
    layout->addWidget(inbox_);
    connect(inbox_, &VRNXInbox::entryActivated, this, &QWidget::close);

    // Bursts of session changes rebuild the rows once.
    reloadTimer_.setSingleShot(true);
    reloadTimer_.setInterval(0);
    connect(&reloadTimer_, &QTimer::timeout, inbox_, &VRNXInbox::reload);
    NotificationCenter::shared().observe(kSessionsDidChange, this, [this](const Notification&) {
        // A hidden popover ignores the notification, since showAt reloads anyway when it next
        // opens; restarting the running timer does not queue a second timeout.
        if (isVisible()) reloadTimer_.start();
    });
}

QPoint VRNXInboxPopover::placement(const QRect& anchor, const QSize& size, const QRect& screen) {
    // Example: an anchor at x 100 that is 20 wide and a popover 322 wide give x = 100 + 10 - 161 =
    // -51, which the clamp below pulls to the screen's left edge. y puts the popover's bottom on
    // the anchor's top unless that crosses the screen top; in that case the popover starts just
    // below the anchor.
    int x = anchor.left() + anchor.width() / 2 - size.width() / 2;
    int y = anchor.top() - size.height();
    if (y < screen.top()) y = anchor.bottom() + 1;
    // The max keeps the clamp's range valid when the popover is wider or taller than the screen;
    // the popover then sticks to the left or top edge.
    x = std::clamp(x, screen.left(), std::max(screen.left(), screen.right() + 1 - size.width()));
    y = std::clamp(y, screen.top(), std::max(screen.top(), screen.bottom() + 1 - size.height()));
    return {x, y};
}

void VRNXInboxPopover::showAbove(QWidget* anchor) {
    if (!anchor) return;
    showAt(QRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size()));
}

void VRNXInboxPopover::showAt(const QRect& globalAnchor) {
    inbox_->reload();
    // The frame is resized to fit the reloaded inbox before sizeHint is used for placement.
    adjustSize();
    QScreen* screen = QGuiApplication::screenAt(globalAnchor.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    // With no screen at all, the area is the anchor's top-left corner at the popover's size, so
    // clamping leaves the popover at that corner.
    const QRect area = screen ? screen->availableGeometry() : QRect(globalAnchor.topLeft(), size());
    move(placement(globalAnchor, sizeHint(), area));
    show();
    raise();
    activateWindow();
}

void VRNXInboxPopover::toggle(QWidget* anchor) {
    if (isVisible()) {
        close();
        return;
    }
    showAbove(anchor);
}

void VRNXInboxPopover::hideEvent(QHideEvent* event) {
    // A reload queued just before hiding is dropped, so a closed popover does no work.
    reloadTimer_.stop();
    QFrame::hideEvent(event);
}
