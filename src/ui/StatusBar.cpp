/*
 * Builds and maintains the bottom strip of a project window. The constructor creates the child
 * widgets, subscribes to session and inbox notifications, and starts the refresh and memory
 * timers. `refresh` updates session count, memory, model and branch, while inbox and model also
 * update on their own notifications. Each change of text or visibility calls `layoutControls`,
 * which places every child by hand, the right group first, so the branch label is elided to the
 * space between the groups. The branch comes from an asynchronous git run, with at most one in
 * flight.
 */
#include "ui/StatusBar.h"

#include "attention/Inbox.h"
#include "attention/InboxModel.h"
#include "attention/InboxPopover.h"
#include "attention/SessionWindows.h"
#include "core/AppSettings.h"
#include "core/NotificationCenter.h"
#include "core/NotificationNames.h"
#include "git/ProcessRunner.h"
#include "sessions/SessionManager.h"
#include "ui/BranchSwitcher.h"
#include "ui/KeyChords.h"
#include "ui/MicIndicator.h"
#include "ui/SettingsWindow.h"
#include "ui/StatusBarModel.h"
#include "ui/SymbolIcons.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"
#include "ui/usage/UsageStatusView.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace {

// The tint is baked into the pixmap at the label's device pixel ratio, so recolouring means
// replacing the pixmap, as `applyBranch` does.
QLabel* symbolImage(const QString& symbol, const QString& accessibleName, QSize size, const QColor& tint,
                    QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFixedSize(size);
    label->setAccessibleName(accessibleName);
    label->setPixmap(SymbolIcons::pixmap(symbol, size, tint, label->devicePixelRatioF()));
    return label;
}

// The bar's small monospaced text: 11 points in text3.
QLabel* mono(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(vrnxMonoFont(11));
    vrnxSetTextColor(label, Theme::text3());
    return label;
}

// The badge background is set through the style sheet, so each urgency colour change rewrites the
// whole sheet.
void setBadgeColor(QLabel* badge, const QColor& color) {
    badge->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; border-radius: 6px; padding: 0 3px; }")
                             .arg(color.name()));
}

// A notification from another window's manager is not ours; one without a manager concerns all.
bool concerns(const Notification& n, SessionManager* manager) {
    // qobject_cast gives null both when the notification carries no object and when that object is
    // not a SessionManager; both count as concerning this bar.
    auto* sender = qobject_cast<SessionManager*>(n.object.data());
    return !sender || sender == manager;
}

}  // namespace

VRNXStatusBar::VRNXStatusBar(SessionManager* manager, QWidget* parent) : VRNXStatusBar(manager, Options{}, parent) {}

VRNXStatusBar::VRNXStatusBar(SessionManager* manager, Options options, QWidget* parent)
    : QWidget(parent), manager_(manager), options_(std::move(options)) {
    setObjectName(QStringLiteral("statusBar"));
    setFixedHeight(kHeight);
    // Settings gets a default target here, unlike feedback and quick workspace, whose buttons are
    // hidden in build until a handler is set.
    onSettings_ = [] { VRNXSettingsWindow::present(); };
    // build must run before observe and the timers, because the notification callbacks and
    // timeouts use the widgets it creates.
    build();
    observe();
    // Timers are children of the bar: a tick after it is gone cannot happen.
    refreshTimer_.setInterval(kRefreshMs);
    connect(&refreshTimer_, &QTimer::timeout, this, &VRNXStatusBar::refresh);
    refreshTimer_.start();
    memTimer_.setInterval(kMemoryMs);
    connect(&memTimer_, &QTimer::timeout, this, &VRNXStatusBar::refreshMemory);
    memTimer_.start();
    // The first updates run synchronously so the bar shows real values before any timer fires;
    // refresh also starts the first branch query.
    updateInbox();
    updateModel();
    refresh();
}

void VRNXStatusBar::build() {
    settingsBtn_ = vrnxSymbolButton(QStringLiteral("gearshape"), QStringLiteral("Settings"), QStringLiteral("Settings"),
                               QSize(13, 13), this);
    settingsBtn_->setObjectName(QStringLiteral("settingsBtn"));
    connect(settingsBtn_, &QToolButton::clicked, this, &VRNXStatusBar::settingsClicked);

    branchIcon_ = symbolImage(QStringLiteral("arrow.triangle.branch"), QStringLiteral("Branch"), QSize(12, 12),
                              Theme::text3(), this);
    branchIcon_->setObjectName(QStringLiteral("branchIcon"));
    // `branch_` starts as "main", so the label shows that until the first git answer arrives.
    branchLabel_ = mono(branch_, this);
    branchLabel_->setObjectName(QStringLiteral("branchLabel"));
    branchLabel_->setToolTip(QStringLiteral("Switch branch"));
    branchLabel_->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal; eventFilter turns a left-button release on this label into
    // branchClicked.
    branchLabel_->installEventFilter(this);

    sessionCount_ = mono(StatusBarModel::sessionCountText(0), this);
    sessionCount_->setObjectName(QStringLiteral("sessionCount"));

    modelBtn_ = new QToolButton(this);
    modelBtn_->setObjectName(QStringLiteral("modelBtn"));
    modelBtn_->setAutoRaise(true);
    modelBtn_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    modelBtn_->setFont(vrnxMonoFont(11));
    modelBtn_->setToolTip(QStringLiteral("Switch model for the active session"));
    modelBtn_->setCursor(Qt::PointingHandCursor);
    modelBtn_->setFocusPolicy(Qt::NoFocus);
    modelBtn_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; color: %1; }")
                                 .arg(Theme::text2().name(QColor::HexArgb)));
    // Hidden until updateModel finds an active session whose agent offers models.
    modelBtn_->hide();
    connect(modelBtn_, &QToolButton::clicked, this, &VRNXStatusBar::modelClicked);

    feedbackBtn_ = vrnxSymbolButton(QStringLiteral("bubble.left"), QStringLiteral("Feedback"),
                               QStringLiteral("Send feedback"), QSize(15, 13), this);
    feedbackBtn_->setObjectName(QStringLiteral("feedbackBtn"));
    feedbackBtn_->hide();
    connect(feedbackBtn_, &QToolButton::clicked, this, &VRNXStatusBar::feedbackClicked);

    inboxBtn_ = vrnxSymbolButton(QStringLiteral("tray.full"), QStringLiteral("Inbox"),
                            QStringLiteral("Inbox — who needs attention"), QSize(15, 13), this);
    inboxBtn_->setObjectName(QStringLiteral("inboxBtn"));
    // `inboxTint_` records the colour the icon was built with, so updateInbox regenerates the icon
    // only when the tint changes.
    inboxTint_ = Theme::text3();
    connect(inboxBtn_, &QToolButton::clicked, this, &VRNXStatusBar::inboxClicked);

    inboxBadge_ = new QLabel(this);
    inboxBadge_->setObjectName(QStringLiteral("inboxBadge"));
    inboxBadge_->setAlignment(Qt::AlignCenter);
    inboxBadge_->setFont(vrnxMonoFont(8, QFont::Bold));
    // Mouse-transparent so clicks on the badge, which overlaps the button's corner, reach the
    // inbox button.
    inboxBadge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setBadgeColor(inboxBadge_, Theme::red());
    inboxBadge_->hide();

    quickWorkspaceBtn_ = vrnxSymbolButton(QStringLiteral("terminal"), QStringLiteral("Quick Workspace"),
                                     QStringLiteral("Quick Workspace (%1)")
                                         .arg(KeyChords::label(KeyChords::Command::ToggleQuickWorkspace)),
                                     QSize(15, 13), this);
    quickWorkspaceBtn_->setObjectName(QStringLiteral("quickWorkspaceBtn"));
    // Shown only once setQuickWorkspaceHandler supplies a handler.
    quickWorkspaceBtn_->hide();
    connect(quickWorkspaceBtn_, &QToolButton::clicked, this, &VRNXStatusBar::quickWorkspaceClicked);

    usageView_ = new VRNXUsageStatusView(this, options_.claudeLimits, options_.codexLimits);

    memLabel_ = mono(QStringLiteral("0 MB"), this);
    memLabel_->setObjectName(QStringLiteral("memLabel"));
    memLabel_->setToolTip(QStringLiteral("App memory use"));
    memIcon_ = symbolImage(QStringLiteral("memorychip"), QStringLiteral("Memory"), QSize(13, 12), Theme::text3(), this);
    memIcon_->setObjectName(QStringLiteral("memoryIcon"));

    micIndicator_ = new VRNXMicIndicator(this);
}

void VRNXStatusBar::observe() {
    NotificationCenter& center = NotificationCenter::shared();
    // List and active-session changes trigger a full refresh, while usage changes update only the
    // model button. All three are ignored when another window's manager sent them.
    for (const char* name : {kSessionListDidChange, kActiveSessionDidChange}) {
        center.observe(name, this, [this](const Notification& n) {
            if (concerns(n, manager_)) refresh();
        });
    }
    center.observe(kSessionUsageDidChange, this, [this](const Notification& n) {
        if (concerns(n, manager_)) updateModel();
    });
    for (const char* name : {kSessionsDidChange, kInboxEnabledDidChange}) {
        // Inbox notifications are not filtered by sender, since the inbox counts entries across
        // all session windows.
        center.observe(name, this, [this](const Notification&) { updateInbox(); });
    }
    // The microphone observes the voice manager itself.
}

SessionWindows& VRNXStatusBar::windows() const {
    return options_.windows ? *options_.windows : SessionWindows::shared();
}

// ---- Refreshing -----------------------------------------------------------------------------

void VRNXStatusBar::refresh() {
    // `manager_` is a QPointer, so a destroyed manager reads as null and counts as zero sessions.
    const int count = manager_ ? StatusBarModel::agentSessionCount(*manager_) : 0;
    const QString countText = StatusBarModel::sessionCountText(count);
    // Re-layout only on a real change: going from "1 session" to "2 sessions" widens the label and
    // shifts everything after it.
    if (sessionCount_->text() != countText) {
        sessionCount_->setText(countText);
        layoutControls();
    }
    // Memory is read here too, so it updates on both the 5 s and the 2 s timer.
    refreshMemory();
    updateModel();
    queryBranch();
}

void VRNXStatusBar::refreshMemory() {
    const std::optional<quint64> bytes =
        options_.memoryReader ? options_.memoryReader() : StatusBarModel::residentBytes();
    const QString text = StatusBarModel::memoryText(bytes.value_or(0));
    if (memLabel_->text() == text) return;
    memLabel_->setText(text);
    layoutControls();
}

void VRNXStatusBar::queryBranch() {
    // One git at a time; a refresh that arrives meanwhile asks once more afterwards.
    if (branchQueryInFlight_) {
        branchQueryPending_ = true;
        return;
    }
    branchQueryInFlight_ = true;
    // Counted when a query starts, not when it finishes, so the counter measures git runs
    // launched.
    ++branchQueriesStarted_;
    const QString dir = StatusBarModel::branchDirectory(manager_);
    // The QPointer lets the callback see that the bar was destroyed before git answered, and then
    // do nothing.
    QPointer<VRNXStatusBar> self(this);
    auto done = [self](const ProcessRunner::Result& result) {
        if (!self) return;
        self->branchQueryInFlight_ = false;
        // A timeout is passed on as exit code -1, so branchFromGit falls back to "main" as it does
        // for a failed git.
        self->applyBranch(StatusBarModel::branchFromGit(result.timedOut ? -1 : result.exitCode, result.stdOut));
        // std::exchange clears the pending flag and returns its old value, so any number of
        // refreshes during one query cause exactly one follow-up query.
        if (std::exchange(self->branchQueryPending_, false)) self->queryBranch();
    };
    // Runs `git -C <dir> rev-parse --abbrev-ref HEAD`, which prints the checked-out branch's short
    // name (or "HEAD" when detached, shown as is), with a 5-second timeout and the bar as context
    // object.
    const auto child = ProcessRunner::run(options_.gitPath,
                                          {QStringLiteral("-C"), dir, QStringLiteral("rev-parse"),
                                           QStringLiteral("--abbrev-ref"), QStringLiteral("HEAD")},
                                          std::nullopt, std::nullopt, kGitTimeoutSeconds, this, done);
    Q_UNUSED(child);  // a failed start still calls `done`
}

void VRNXStatusBar::applyBranch(const QString& branch) {
    // `branchTint_` is optional, so the first answer always builds the icon, whatever its colour.
    const QColor tint = Theme::branchColor(branch);
    if (branchTint_ != tint) {
        branchTint_ = tint;
        branchIcon_->setPixmap(SymbolIcons::pixmap(QStringLiteral("arrow.triangle.branch"), branchIcon_->size(), tint,
                                                   branchIcon_->devicePixelRatioF()));
    }
    if (branch_ != branch) {
        branch_ = branch;
        branchLabel_->setAccessibleName(branch);
        layoutControls();
    }
    // Emitted on every answer, including one that changed nothing.
    emit branchUpdated(branch);
}

void VRNXStatusBar::updateModel() {
    SessionRef active = manager_ ? manager_->activeSession() : nullptr;
    // The button appears only when the active session's agent lists at least one model; an empty
    // model name is shown as "—".
    const bool offersModels = active && active->agent && !active->agent->selectableModels().isEmpty();
    if (offersModels) {
        const QString title =
            QStringLiteral("◇ ") + (active->model.isEmpty() ? QStringLiteral("—") : active->model);
        if (modelBtn_->text() != title) modelBtn_->setText(title);
    }
    modelBtn_->setVisible(offersModels);
    // Layout runs every time, since the button's visibility or title width may have changed.
    layoutControls();
}

void VRNXStatusBar::updateInbox() {
    // With the inbox disabled, the button, the badge and any open popover all go away.
    if (!AppSettings::inboxEnabled()) {
        inboxBtn_->hide();
        inboxBadge_->hide();
        if (inboxPopover_ && inboxPopover_->isVisible()) inboxPopover_->close();
        layoutControls();
        return;
    }
    inboxBtn_->show();
    const QList<InboxModel::Entry> entries = InboxModel::entries(windows());
    // badgeText yields no badge for zero entries and caps the text at "9+" (12 entries show "9+").
    // The colour is red when any entry is urgent, otherwise the accent.
    const std::optional<QString> badge = StatusBarModel::badgeText(int(entries.size()));
    const QColor color = StatusBarModel::badgeColor(InboxModel::hasUrgent(entries));
    if (badge) {
        inboxBadge_->setText(*badge);
        setBadgeColor(inboxBadge_, color);
        inboxBadge_->show();
    } else {
        inboxBadge_->hide();
    }
    // The icon takes the badge colour while there are entries and drops back to text3 when the
    // inbox is empty.
    const QColor tint = badge ? color : Theme::text3();
    if (tint != inboxTint_) {
        inboxTint_ = tint;
        inboxBtn_->setIcon(SymbolIcons::icon(QStringLiteral("tray.full"), tint, inboxBtn_->iconSize()));
    }
    // An open popover reloads so its list matches the new badge count.
    if (inboxPopover_ && inboxPopover_->isVisible()) inboxPopover_->inbox()->reload();
    layoutControls();
}

void VRNXStatusBar::setQuickWorkspaceOpen(bool open) {
    // Open shows the filled symbol in the accent colour; closed shows the outline in text3.
    quickWorkspaceBtn_->setIcon(SymbolIcons::icon(open ? QStringLiteral("terminal.fill") : QStringLiteral("terminal"),
                                                  open ? Theme::accent() : Theme::text3(),
                                                  quickWorkspaceBtn_->iconSize()));
    quickWorkspaceBtn_->setProperty("open", open);
}

// ---- Targets ----------------------------------------------------------------------------------

void VRNXStatusBar::setSettingsHandler(std::function<void()> handler) {
    onSettings_ = std::move(handler);
    // An empty handler hides the button; the layout call then closes the gap it leaves.
    settingsBtn_->setVisible(bool(onSettings_));
    layoutControls();
}

void VRNXStatusBar::setFeedbackHandler(std::function<void()> handler) {
    onFeedback_ = std::move(handler);
    feedbackBtn_->setVisible(bool(onFeedback_));
    layoutControls();
}

void VRNXStatusBar::setQuickWorkspaceHandler(std::function<void()> handler) {
    onQuickWorkspace_ = std::move(handler);
    quickWorkspaceBtn_->setVisible(bool(onQuickWorkspace_));
    layoutControls();
}

// ---- Actions ----------------------------------------------------------------------------------

void VRNXStatusBar::settingsClicked() {
    // A null handler makes the click do nothing rather than throw from an empty std::function.
    if (onSettings_) onSettings_();
}

void VRNXStatusBar::feedbackClicked() {
    if (onFeedback_) onFeedback_();
}

void VRNXStatusBar::quickWorkspaceClicked() {
    if (onQuickWorkspace_) onQuickWorkspace_();
}

void VRNXStatusBar::branchClicked() {
    // Not a repository: the switcher finds no branches and shows nothing.
    BranchSwitcher::showMenu(StatusBarModel::branchDirectory(manager_), branchLabel_);
}

QMenu* VRNXStatusBar::buildModelMenu() {
    // Returns null without an active session, an agent, or a non-empty model list, so modelClicked
    // shows nothing in those cases.
    SessionRef active = manager_ ? manager_->activeSession() : nullptr;
    if (!active || !active->agent) return nullptr;
    const QStringList models = active->agent->selectableModels();
    if (models.isEmpty()) return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("modelMenu"));
    // The session the menu was opened for, even if another becomes active meanwhile.
    std::weak_ptr<Session> target = active;
    for (const QString& model : models) {
        QAction* item = menu->addAction(model);
        item->setData(model);
        // Only the current model's item is made checkable, so it alone shows a check. The match
        // ignores case, so "Opus" matches "opus".
        const bool current = model.compare(active->model, Qt::CaseInsensitive) == 0;
        item->setCheckable(current);
        item->setChecked(current);
        // Each item switches the session still alive through the weak pointer to the model stored
        // in its data. If that session is gone, the choice does nothing.
        connect(item, &QAction::triggered, this, [this, item, target] {
            if (SessionRef s = target.lock()) {
                s->switchModel(item->data().toString());
                // updateModel refreshes the button title right away instead of waiting for a usage
                // notification.
                updateModel();
            }
        });
    }
    return menu;
}

void VRNXStatusBar::modelClicked() {
    QMenu* menu = buildModelMenu();
    if (!menu) return;
    // A fresh menu is built on every click, and WA_DeleteOnClose frees it once it closes. It pops
    // up 4 pixels below the button's bottom edge.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(modelBtn_->mapToGlobal(QPoint(0, modelBtn_->height() + 4)));
}

void VRNXStatusBar::modelPicked(QAction* item) {
    // Triggering the action runs the same slot that choosing it from the menu would.
    if (item) item->trigger();
}

void VRNXStatusBar::inboxClicked() {
    if (!inboxPopover_) {
        // The popover is created on first click and kept. inboxPopover_ is a QPointer, so if the
        // popover is destroyed, a later click makes a new one. A null options_.windows is passed
        // on as is.
        inboxPopover_ = new VRNXInboxPopover(options_.windows, this);
        // A click on the button while it is open only closes it.
        inboxPopover_->setAttribute(Qt::WA_NoMouseReplay);
    }
    inboxPopover_->toggle(inboxBtn_);
}

// ---- Layout and drawing -----------------------------------------------------------------------

bool VRNXStatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == branchLabel_ && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only a left-button release still inside the label counts, so dragging off the label
        // cancels the click. A counted click is consumed.
        if (mouse->button() == Qt::LeftButton && branchLabel_->rect().contains(mouse->position().toPoint())) {
            branchClicked();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void VRNXStatusBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Widths change on resize, and the branch label's elision depends on them, so the whole layout
    // is redone.
    layoutControls();
}

void VRNXStatusBar::layoutControls() {
    const int h = height();
    auto centreY = [h](int height) { return (h - height) / 2; };
    // place centres a widget vertically in the bar at the given x. textSize measures a label from
    // its font and current text, plus 1 pixel, rather than trusting a possibly stale geometry.
    auto place = [&](QWidget* w, int x, QSize size) { w->setGeometry(x, centreY(size.height()), size.width(), size.height()); };
    auto textSize = [](QLabel* label) {
        return QSize(QFontMetrics(label->font()).horizontalAdvance(label->text()) + 1, label->sizeHint().height());
    };

    // Right group first: the branch label takes what is left between the groups.
    int right = width() - 12;
    if (!quickWorkspaceBtn_->isHidden()) {
        // Each right-group item is placed to end at right, then right moves left by its width and
        // the gap before the next item.
        place(quickWorkspaceBtn_, right - quickWorkspaceBtn_->width(), quickWorkspaceBtn_->size());
        right -= quickWorkspaceBtn_->width() + 14;
    }
    const QSize usage = usageView_->sizeHint();
    place(usageView_, right - usage.width(), usage);
    right -= usage.width() + 14;
    const QSize mem = textSize(memLabel_);
    place(memLabel_, right - mem.width(), mem);
    right -= mem.width() + 5;
    place(memIcon_, right - memIcon_->width(), memIcon_->size());
    right -= memIcon_->width() + 12;
    place(micIndicator_, right - micIndicator_->width(), micIndicator_->size());
    // The mic is placed even while hidden. When hidden, rightGroupLeft gives back the 12-pixel gap
    // reserved for it, so the branch label can use that room.
    const int rightGroupLeft = micIndicator_->isHidden() ? right + 12 : right - micIndicator_->width();

    int x = 12;
    if (!settingsBtn_->isHidden()) {
        place(settingsBtn_, x, settingsBtn_->size());
        x += settingsBtn_->width() + 10;
    }
    place(branchIcon_, x, branchIcon_->size());
    x += branchIcon_->width() + 4;

    // What follows the branch label, so that a long branch name gives way to it.
    const QSize count = textSize(sessionCount_);
    // `after` adds up the widths and gaps that are placed after the branch label, so the label's
    // room is what remains once they fit.
    int after = 16 + count.width();
    const QSize model = modelBtn_->sizeHint();
    if (!modelBtn_->isHidden()) after += 16 + model.width();
    if (!feedbackBtn_->isHidden()) after += 14 + feedbackBtn_->width();
    if (!inboxBtn_->isHidden()) after += 14 + inboxBtn_->width() + 8;
    const QFontMetrics fm(branchLabel_->font());
    // Room is clamped between 40 and kBranchMaxWidth. For example, with rightGroupLeft 600, x 40
    // and after 200, the raw room 600 − 16 − 200 − 40 = 344 becomes 260.
    const int room = std::max(40, std::min(kBranchMaxWidth, rightGroupLeft - 16 - after - x));
    // Names wider than the room lose their middle, so the start and end of the branch name stay
    // visible.
    const QString shown = fm.horizontalAdvance(branch_) > room ? fm.elidedText(branch_, Qt::ElideMiddle, room) : branch_;
    if (branchLabel_->text() != shown) branchLabel_->setText(shown);
    const QSize branch = textSize(branchLabel_);
    place(branchLabel_, x, branch);
    x += branch.width() + 16;

    place(sessionCount_, x, count);
    x += count.width();
    if (!modelBtn_->isHidden()) {
        x += 16;
        place(modelBtn_, x, model);
        x += model.width();
    }
    if (!feedbackBtn_->isHidden()) {
        x += 14;
        place(feedbackBtn_, x, feedbackBtn_->size());
        x += feedbackBtn_->width();
    }
    if (!inboxBtn_->isHidden()) {
        x += 14;
        place(inboxBtn_, x, inboxBtn_->size());
        // The badge's centre sits 1 right of the button's right edge and 1 below its top.
        const QSize badgeSize(std::max(12, inboxBadge_->sizeHint().width()), 12);
        const QPoint centre(inboxBtn_->geometry().right() + 1 + 1, inboxBtn_->y() + 1);
        inboxBadge_->setGeometry(centre.x() - badgeSize.width() / 2, centre.y() - badgeSize.height() / 2,
                                 badgeSize.width(), badgeSize.height());
        // raise keeps the badge above the button it overlaps, whatever the creation order.
        inboxBadge_->raise();
    }
}

void VRNXStatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The background is filled first, then a 1-pixel top edge in surface3 separates the bar from
    // the content above.
    p.fillRect(rect(), Theme::surface1());
    p.fillRect(QRect(0, 0, width(), 1), Theme::surface3());
}
