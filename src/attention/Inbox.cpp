/*
 * Builds the inbox panel: a fixed-size widget with a header, a scroll area holding a FlippedStack
 * of VRNXInboxRow widgets, and a centred "Nothing waiting" label laid over it all. reload() throws
 * away every row, asks InboxModel for the waiting entries and makes one row per entry through
 * makeRow, which stores the entry itself in the row. A click travels from the row's action back to
 * rowClicked. rowClicked reads the stored entry, checks that its manager is still one of the
 * windows' managers, then shows the session and emits entryActivated. Row data is a snapshot taken
 * at reload time; nothing else is kept.
 */
#include "attention/Inbox.h"

#include "core/NotificationNames.h"
#include "attention/InboxRow.h"
#include "attention/SessionWindows.h"
#include "core/NotificationCenter.h"
#include "sessions/SessionManager.h"
#include "sessions/terminal/TerminalHost.h"
#include "sessions/terminal/TerminalSurface.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

// Children are placed by absolute geometry, not a layout. The scroll area starts below the
// header's measured bottom and fills the rest of the fixed kWidth by kHeight size, with 10 px
// margins.
VRNXInbox::VRNXInbox(SessionWindows* windows, QWidget* parent) : QWidget(parent), windows_(windows) {
    setFixedSize(kWidth, kHeight);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Theme::surface1());
    setPalette(pal);

    auto* header = new QLabel(QStringLiteral("INBOX"), this);
    header->setFont(vrnxMonoFont(9, QFont::Medium));
    vrnxSetTextColor(header, Theme::text3());
    header->adjustSize();
    header->move(14, 12);

    // bottom() is the header's last pixel row, so one more plus an 8 px gap gives the list's top.
    // For a header at y 12 that is 11 px tall, bottom() is 22 and top is 31.
    const int top = header->geometry().bottom() + 1 + 8;
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A resizable widget makes the stack follow the viewport's width, so rows stretch across it,
    // while the vertical bar appears only once the rows are taller than the viewport.
    scroll_->setWidgetResizable(true);
    scroll_->setGeometry(10, top, kWidth - 20, kHeight - top - 10);
    stack_ = new FlippedStack;
    stack_->setSpacing(2);
    scroll_->setWidget(stack_);
    // The list sits on the panel's own colour (setWidget turns filling on).
    scroll_->viewport()->setAutoFillBackground(false);
    stack_->setAutoFillBackground(false);

    // The label spans the whole panel and, below, ignores the mouse, so while shown it never
    // blocks the list beneath; reload only toggles its visibility.
    emptyLabel_ = new QLabel(QStringLiteral("Nothing waiting"), this);
    emptyLabel_->setFont(vrnxMonoFont(11));
    vrnxSetTextColor(emptyLabel_, Theme::text3());
    emptyLabel_->setAlignment(Qt::AlignCenter);
    emptyLabel_->setGeometry(0, 0, kWidth, kHeight);
    emptyLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
}

SessionWindows& VRNXInbox::windows() const { return windows_ ? *windows_ : SessionWindows::shared(); }

// Always reads the shared windows, never this panel's windows_, so it can be asked without any
// inbox instance.
bool VRNXInbox::hasUrgent() { return InboxModel::hasUrgent(InboxModel::entries(SessionWindows::shared())); }

QString VRNXInbox::screenText(const Session& session) {
    return session.terminal()->surface()->screenText();
}

void VRNXInbox::reload() {
    // Every row is dropped first, so no stale row survives a reload and rows() afterwards matches
    // the entries one for one.
    stack_->removeAllArrangedSubviews();
    const QList<Entry> entries = InboxModel::entries(windows());
    emptyLabel_->setVisible(entries.isEmpty());
    for (const Entry& entry : entries) stack_->addArrangedSubview(makeRow(entry));
}

QList<VRNXInboxRow*> VRNXInbox::rows() const {
    QList<VRNXInboxRow*> out;
    for (QWidget* w : stack_->arrangedSubviews()) {
        if (auto* row = qobject_cast<VRNXInboxRow*>(w)) out << row;
    }
    return out;
}

// The detail line is the screen's last visible line when there is one, drawn in text3; otherwise
// it is the state detail, drawn in the state colour. The tooltip always carries the state detail.
VRNXInboxRow* VRNXInbox::makeRow(const Entry& entry) {
    const Session& s = *entry.session;
    const QColor stateColor = Theme::stateColor(s.state);
    const InboxModel::Detail detail = InboxModel::detail(entry, screenText(s));
    auto* row = new VRNXInboxRow({stateColor, InboxModel::title(entry), detail.text,
                                  detail.fromScreen ? Theme::text3() : stateColor});
    row->setToolTip(InboxModel::stateDetail(entry));
    // The whole entry travels with the row as a QVariant (Entry is declared a metatype), so
    // rowClicked needs no lookup back into the model.
    row->inboxEntry = QVariant::fromValue(entry);
    row->sessionIndex = entry.index;
    row->setTarget(this);
    // The action captures a guarded pointer: if the inbox is destroyed before a row's action runs,
    // the click does nothing.
    QPointer<VRNXInbox> self(this);
    row->action = [self](ClickableRow* r) {
        if (self) self->rowClicked(r);
    };
    return row;
}

void VRNXInbox::rowClicked(ClickableRow* row) {
    // A null row, or one whose variant holds no Entry, is ignored.
    if (!row || !row->inboxEntry.canConvert<Entry>()) return;
    const Entry entry = row->inboxEntry.value<Entry>();
    SessionManager* manager = entry.manager.data();
    // The entry's QPointer turns null once its manager is destroyed; a manager that is gone or no
    // longer listed only brings the application forward.
    if (!manager || !windows().managers().contains(manager)) {
        windows().activateApplication();
        emit entryActivated();
        return;
    }
    // The list may have changed since the row was made: the index counts only while in range.
    if (entry.index >= 0 && entry.index < manager->sessions.size()) {
        // Posting kActiveSessionDidChange after setting the index lets observers such as the
        // status item schedule a refresh.
        manager->activeSessionIndex = entry.index;
        NotificationCenter::shared().post(kActiveSessionDidChange, manager);
    }
    windows().showSession(manager, entry.index);
    emit entryActivated();
}
