/*
 * VRNXDashboard keeps one DashboardCard per session of its SessionManager, in a grid inside a
 * scroll area. rebuildCards recreates every card on a list change, sessionChanged refreshes one
 * card, and activeSessionChanged moves the active mark; accepts filters all three. Cards call back
 * through onTerminate, onRestart and onSelect, which go through a QPointer to the dashboard.
 * terminate and restart act after actionDelayMillis. While the dashboard is shown, a timer
 * refreshes each card's last line.
 */
#include "ui/Dashboard.h"

#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "sessions/SessionManager.h"
#include "ui/DashboardCard.h"
#include "ui/KeyChords.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>

namespace {

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // The text is shown literally.
    label->setTextFormat(Qt::PlainText);
    vrnxSetTextColor(label, color);
    // Sized now, so the empty label's width is known for centring.
    label->adjustSize();
    return label;
}

}  // namespace

VRNXDashboard::VRNXDashboard(SessionManager* manager, QWidget* parent) : QWidget(parent), manager_(manager) {
    setObjectName(QStringLiteral("dashboard"));
    setFocusPolicy(Qt::StrongFocus);
    // Hidden at start, so accepts turns notifications away until the window shows the dashboard.
    hide();

    title_ = makeLabel(QStringLiteral("DASHBOARD"), vrnxMonoFont(14, QFont::Bold), Theme::text1(), this);
    title_->setObjectName(QStringLiteral("dashboardTitle"));
    subtitle_ = makeLabel(QStringLiteral("All sessions at a glance. Press %1 to close.")
                              .arg(KeyChords::label(KeyChords::Command::ToggleDashboard)),
                          vrnxMonoFont(11), Theme::text3(), this);
    subtitle_->setObjectName(QStringLiteral("dashboardSubtitle"));

    scrollView_ = new QScrollArea(this);
    scrollView_->setObjectName(QStringLiteral("dashboardScroll"));
    scrollView_->setFrameShape(QFrame::NoFrame);
    scrollView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scrollView_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView_->setWidgetResizable(false);
    scrollView_->viewport()->setAutoFillBackground(false);
    scrollView_->setAutoFillBackground(false);
    scrollView_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    gridContainer_ = new QWidget;
    gridContainer_->setObjectName(QStringLiteral("dashboardGrid"));
    gridContainer_->setAutoFillBackground(false);
    scrollView_->setWidget(gridContainer_);
    scrollView_->viewport()->setAutoFillBackground(false);

    // Only the interval is set here; showEvent starts the timer.
    lastLineTimer_.setInterval(lastLineRefreshMillis);
    connect(&lastLineTimer_, &QTimer::timeout, this, [this] {
        for (DashboardCard* card : cardViews_) card->refreshLastLine();
    });

    NotificationCenter& center = NotificationCenter::shared();
    center.observe(kSessionListDidChange, this, [this](const Notification& n) {
        if (accepts(n)) sessionListChanged();
    });
    // State and usage changes share one handler, which refreshes a single card.
    for (const char* name : {kSessionStateDidChange, kSessionUsageDidChange}) {
        center.observe(name, this, [this](const Notification& n) {
            if (accepts(n)) sessionChanged(n);
        });
    }
    center.observe(kActiveSessionDidChange, this, [this](const Notification& n) {
        if (accepts(n)) activeSessionChanged();
    });
    // The header is placed now; cards come on the first rebuild.
    layoutHeader();
}

bool VRNXDashboard::accepts(const Notification& n) const {
    if (isHidden()) return false;
    QObject* object = n.object.data();
    // Accepts notifications from its own manager, or from an object that is not a SessionManager
    // (including none). Other windows' managers are filtered out.
    return object == manager_.data() || !qobject_cast<SessionManager*>(object);
}

DashboardCard* VRNXDashboard::card(const QUuid& sessionID) const {
    for (DashboardCard* c : cardViews_) {
        if (c->sessionID() == sessionID) return c;
    }
    return nullptr;
}

void VRNXDashboard::sessionListChanged() { rebuildCards(); }

void VRNXDashboard::sessionChanged(const Notification& n) {
    const QVariant value = n.userInfo.value(QString::fromLatin1(kSessionIDKey));
    if (!value.isValid()) return;
    // The ID may arrive as a QUuid or in its string form.
    const QUuid id = value.typeId() == QMetaType::QUuid ? value.toUuid() : QUuid(value.toString());
    // A null or unparsable ID is ignored, as is an ID without a card.
    if (id.isNull()) return;
    if (DashboardCard* c = card(id)) c->refreshDynamic();
}

void VRNXDashboard::activeSessionChanged() {
    const SessionRef active = manager_ ? manager_->activeSession() : nullptr;
    // With no manager or no active session, every card is marked inactive.
    for (DashboardCard* c : cardViews_) c->setActive(active && c->sessionID() == active->id);
}

void VRNXDashboard::rebuildCards() {
    // Counted on every rebuild, including empty ones.
    ++rebuildCount_;
    // Deleted later: a card may be the sender of what led here.
    for (DashboardCard* c : cardViews_) {
        // Hidden now, so the old cards vanish at once even though they are deleted later.
        c->hide();
        c->deleteLater();
    }
    cardViews_.clear();
    if (emptyLabel_) {
        emptyLabel_->deleteLater();
        emptyLabel_ = nullptr;
    }

    // A missing manager is treated as having no sessions.
    const QList<SessionRef> sessions = manager_ ? manager_->sessions : QList<SessionRef>();
    if (sessions.isEmpty()) {
        emptyLabel_ = makeLabel(QStringLiteral("No active sessions. Press %1 to create one.")
                                    .arg(KeyChords::label(KeyChords::Command::NewSession)),
                                vrnxMonoFont(12), Theme::text3(), gridContainer_);
        emptyLabel_->setObjectName(QStringLiteral("dashboardEmpty"));
        // At least the viewport's width, or the dashboard's width less its 30-point side margins.
        // The height is at least 80.
        const int w = std::max(scrollView_->viewport()->width(), width() - 60);
        gridContainer_->resize(w, std::max(scrollView_->viewport()->height(), 80));
        // Centred horizontally, 40 from the container's top.
        emptyLabel_->move((w - emptyLabel_->width()) / 2, 40);
        emptyLabel_->show();
        return;
    }
    const SessionRef active = manager_->activeSession();
    QPointer<VRNXDashboard> self(this);
    for (const SessionRef& s : sessions) {
        auto* c = new DashboardCard(s, gridContainer_);
        c->flashMillis = flashMillis;
        // Compares session references, so only the manager's active session is marked.
        c->setActive(active == s);
        // Each callback checks the QPointer first, so it does nothing once the dashboard is
        // destroyed.
        c->onTerminate = [self](const QUuid& id) {
            if (self) self->terminate(id);
        };
        c->onRestart = [self](const QUuid& id) {
            if (self) self->restart(id);
        };
        c->onSelect = [self](const QUuid& id) {
            if (self && self->onSelectSession) self->onSelectSession(id);
        };
        cardViews_.append(c);
        c->show();
    }
    layoutCards();
}

int VRNXDashboard::columnCount(int usableWidth) {
    // Example: a width of 632 gives (632 + 16) / 316 = 2 columns; 500 gives 1. Any result under 2,
    // including 0, becomes 1.
    const int n = (usableWidth + 16) / kColumnPitch;
    return n < 2 ? 1 : n;
}

QRect VRNXDashboard::cardFrame(int index, int columns) {
    columns = std::max(1, columns);
    // Example: index 3 in 2 columns is column 1, row 1, at x = 316 + 10 = 326 and y = 176 + 10 =
    // 186.
    return QRect((index % columns) * kColumnPitch + kGridInset, (index / columns) * kRowPitch + kGridInset,
                 DashboardCard::kWidth, DashboardCard::kHeight);
}

int VRNXDashboard::containerHeight(int count, int columns, int visibleHeight) {
    columns = std::max(1, columns);
    // Ceiling division: 5 cards in 2 columns make 3 rows, so 3 × 176 + 20 = 548.
    const int rows = (count + columns - 1) / columns;
    return std::max(rows * kRowPitch + 20, visibleHeight);
}

void VRNXDashboard::layoutCards() {
    if (cardViews_.isEmpty()) return;
    // The columns are counted from the wider of the scroll area and the dashboard less its
    // margins.
    const int w = std::max(scrollView_->width(), width() - 60);
    const int n = columnCount(w);
    for (int i = 0; i < cardViews_.size(); ++i) cardViews_[i]->setGeometry(cardFrame(i, n));
    gridContainer_->resize(w, containerHeight(int(cardViews_.size()), n, scrollView_->viewport()->height()));
}

void VRNXDashboard::layoutHeader() {
    title_->move(40, 40);
    // The subtitle sits 4 below the title's bottom edge (bottom() + 1), and the scroll area 20
    // below the subtitle.
    subtitle_->move(40, title_->geometry().bottom() + 1 + 4);
    const int top = subtitle_->geometry().bottom() + 1 + 20;
    // 30 in on each side and 30 above the bottom, clamped to 0 at tiny sizes.
    scrollView_->setGeometry(30, top, std::max(0, width() - 60), std::max(0, height() - top - 30));
}

void VRNXDashboard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::bg());
}

void VRNXDashboard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutHeader();
    // The header is laid out on every resize; the cards only while the dashboard is visible.
    if (isHidden()) return;
    layoutCards();
    if (emptyLabel_) {
        const int w = std::max(scrollView_->viewport()->width(), width() - 60);
        gridContainer_->resize(w, std::max(scrollView_->viewport()->height(), 80));
        emptyLabel_->move((w - emptyLabel_->width()) / 2, 40);
    }
}

void VRNXDashboard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The interval is read again here with a 50 ms floor, so a changed lastLineRefreshMillis takes
    // effect from the next show.
    lastLineTimer_.setInterval(std::max(50, lastLineRefreshMillis));
    lastLineTimer_.start();
}

void VRNXDashboard::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    lastLineTimer_.stop();
}

void VRNXDashboard::terminate(const QUuid& id) {
    QPointer<SessionManager> manager = manager_;
    // The timer's context is the dashboard, so the timer does not fire after the dashboard is
    // destroyed. The QPointer covers a manager destroyed during the delay.
    QTimer::singleShot(std::max(0, actionDelayMillis), this, [manager, id] {
        // A second press finds the session already gone.
        if (!manager) return;
        // Looked up by ID when the timer fires, since the list may have changed during the delay;
        // −1 means the session is already gone.
        const int index = manager->indexOf(id);
        if (index >= 0) manager->closeSession(index);
    });
}

void VRNXDashboard::restart(const QUuid& id) {
    QPointer<SessionManager> manager = manager_;
    QTimer::singleShot(std::max(0, actionDelayMillis), this, [manager, id] {
        // restartSession takes the ID directly, with no index lookup.
        if (manager) manager->restartSession(id);
    });
}
