/*
 * Builds a fixed-size card widget for one session and keeps its fields current. The constructor
 * places an avatar, seven labels and two action buttons at fixed pixel positions. After that,
 * refreshDynamic and refreshLastLine copy a DashboardCardModel snapshot or the screen's last line
 * into the labels. The card holds the session only weakly, so both refreshes do nothing once it is
 * gone. sessionID_ is fixed at construction and passed to the onTerminate, onRestart and onSelect
 * callbacks. paintEvent draws the border and state dot itself, and active_ and hovered_ pick the
 * border colour.
 */
#include "ui/DashboardCard.h"

#include "ui/DashboardCardButton.h"
#include "ui/PixelAvatar.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr int kInset = 14;
constexpr int kAvatarTop = 24;
constexpr int kAvatarSide = 36;
// The text column starts 10 px right of the avatar: 14 + 36 + 10 = 60.
constexpr int kTextLeft = kInset + kAvatarSide + 10;
constexpr int kDotSide = 8;

// Labels pass mouse events through, so a click over any text still reaches the card's own press
// and release handlers and selects it. Plain text keeps session-supplied strings from being read
// as rich text.
QLabel* makeLabel(QWidget* parent, const QFont& font, const QColor& color, Qt::Alignment align = Qt::AlignLeft) {
    auto* label = new QLabel(parent);
    label->setFont(font);
    label->setAlignment(align | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    vrnxSetTextColor(label, color);
    return label;
}

// Fits `text` into the label's width; the whole text goes to the tooltip when it was cut.
void setElided(QLabel* label, const QString& text, Qt::TextElideMode mode) {
    // Elision uses the label's current width, so a label's geometry must be set before its text;
    // the constructor sets geometry first for every label.
    const QString shown = label->fontMetrics().elidedText(text, mode, label->width());
    // Text and tooltip are set only when they differ, so repeated refreshes with unchanged values
    // leave the labels alone.
    if (label->text() != shown) label->setText(shown);
    const QString tip = shown == text ? QString() : text;
    if (label->toolTip() != tip) label->setToolTip(tip);
}

void setColor(QLabel* label, const QColor& color) {
    // The colour is applied only when the label's WindowText colour differs from the wanted one.
    if (label->palette().color(QPalette::WindowText) != color) vrnxSetTextColor(label, color);
}

}  // namespace

DashboardCard::DashboardCard(const SessionRef& session, QWidget* parent)
    : QWidget(parent), session_(session), sessionID_(session ? session->id : QUuid()) {
    setObjectName(QStringLiteral("dashboardCard"));
    setFixedSize(kWidth, kHeight);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);

    avatar_ = new PixelAvatar(session ? session->name : QString(), this);
    avatar_->setGeometry(kInset, kAvatarTop, kAvatarSide, kAvatarSide);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);

    // 300 - 60 - 14 = 226 px for the name line.
    const int textWidth = kWidth - kTextLeft - kInset;
    nameLabel_ = makeLabel(this, vrnxMonoFont(14, QFont::Bold), Theme::text1());
    nameLabel_->setObjectName(QStringLiteral("nameLabel"));
    const int nameHeight = nameLabel_->fontMetrics().height();
    nameLabel_->setGeometry(kTextLeft, kAvatarTop + 2, textWidth, nameHeight);

    // The state row starts 4 px below the name line; the dot and the status label are both centred
    // on it.
    const int dotTop = kAvatarTop + 2 + nameHeight + 4;
    statusLabel_ = makeLabel(this, vrnxMonoFont(11, QFont::Medium), Theme::text3());
    statusLabel_->setObjectName(QStringLiteral("statusLabel"));
    const int statusHeight = statusLabel_->fontMetrics().height();
    const int statusLeft = kTextLeft + kDotSide + 5;
    // The status label is centred on the dot's middle (dotTop + 4) and is 90 px wide; the usage
    // label takes the rest of the row.
    statusLabel_->setGeometry(statusLeft, dotTop + kDotSide / 2 - statusHeight / 2, 90, statusHeight);
    // Usage sits right-aligned on the state's row.
    tokensLabel_ = makeLabel(this, vrnxMonoFont(10), Theme::text3(), Qt::AlignRight);
    tokensLabel_->setObjectName(QStringLiteral("tokensLabel"));
    // statusLeft is 60 + 8 + 5 = 73, so the usage label spans 300 - 14 - 73 - 90 = 123 px.
    tokensLabel_->setGeometry(statusLeft + 90, statusLabel_->y(), kWidth - kInset - statusLeft - 90, statusHeight);

    const QFont small = vrnxMonoFont(10);
    worktreeLabel_ = makeLabel(this, small, Theme::text3());
    worktreeLabel_->setObjectName(QStringLiteral("worktreeLabel"));
    const int lineHeight = worktreeLabel_->fontMetrics().height();
    const int lineWidth = kWidth - 2 * kInset;
    // The worktree row starts under the avatar at 24 + 36 + 12 = 72 and spans 300 - 28 = 272 px.
    worktreeLabel_->setGeometry(kInset, kAvatarTop + kAvatarSide + 12, lineWidth, lineHeight);
    modelLabel_ = makeLabel(this, small, Theme::text3());
    modelLabel_->setObjectName(QStringLiteral("modelLabel"));
    // bottom() is inclusive, so + 1 is the first free pixel, then a 4 px gap. The model label
    // stops 70 px short to leave room for the 66 px context label.
    modelLabel_->setGeometry(kInset, worktreeLabel_->geometry().bottom() + 1 + 4, lineWidth - 70, lineHeight);
    contextLabel_ = makeLabel(this, small, Theme::text3(), Qt::AlignRight);
    contextLabel_->setObjectName(QStringLiteral("contextLabel"));
    contextLabel_->setGeometry(kWidth - kInset - 66, modelLabel_->y(), 66, lineHeight);
    lastLineLabel_ = makeLabel(this, small, Theme::text2());
    lastLineLabel_->setObjectName(QStringLiteral("lastLineLabel"));
    lastLineLabel_->setGeometry(kInset, modelLabel_->geometry().bottom() + 1 + 4, lineWidth, lineHeight);

    restart_ = new DashboardCardButton(QStringLiteral("Restart"), Theme::accent(), this);
    restart_->setObjectName(QStringLiteral("restartButton"));
    // Both buttons sit 12 px above the bottom edge, at y = 160 - 12 - 24 = 124. Restart is at x =
    // 216, and Terminate at 216 - 8 - 80 = 128.
    restart_->setGeometry(kWidth - kInset - 70, kHeight - 12 - 24, 70, 24);
    terminate_ = new DashboardCardButton(QStringLiteral("Terminate"), Theme::red(), this);
    terminate_->setObjectName(QStringLiteral("terminateButton"));
    terminate_->setGeometry(restart_->x() - 8 - 80, kHeight - 12 - 24, 80, 24);
    // The card only flashes the button and reports the id; without a callback set, a click just
    // flashes.
    connect(terminate_, &QAbstractButton::clicked, this, [this] {
        terminate_->flash(flashMillis);
        if (onTerminate) onTerminate(sessionID_);
    });
    connect(restart_, &QAbstractButton::clicked, this, [this] {
        restart_->flash(flashMillis);
        if (onRestart) onRestart(sessionID_);
    });

    // The name is written only here; apply never touches nameLabel_.
    if (session) {
        setElided(nameLabel_, session->name, Qt::ElideRight);
        setAccessibleName(session->name);
    }
    // Fills the changing fields at once, leaving refreshCount_ at 1 after construction.
    refreshDynamic();
}

// The rect is derived from the status label's position, so paintEvent and the partial update in
// apply always address the same pixels.
QRect DashboardCard::dotRect() const {
    const int dotTop = statusLabel_->y() + statusLabel_->height() / 2 - kDotSide / 2;
    return QRect(kTextLeft, dotTop, kDotSide, kDotSide);
}

void DashboardCard::apply(const DashboardCardModel& m) {
    // Only the dot's rectangle is repainted when its colour changes.
    if (dotColor_ != m.stateColor) {
        dotColor_ = m.stateColor;
        update(dotRect());
    }
    // Left elision keeps the tail of the usage and context text, middle elision keeps both ends of
    // a path, and the rest keep their start.
    setElided(statusLabel_, m.stateWord, Qt::ElideRight);
    setColor(statusLabel_, m.stateColor);
    setElided(worktreeLabel_, m.worktreeLine, Qt::ElideMiddle);
    setElided(modelLabel_, m.modelLine, Qt::ElideRight);
    setElided(tokensLabel_, m.tokensLine, Qt::ElideLeft);
    setElided(contextLabel_, m.contextLine, Qt::ElideLeft);
    setElided(lastLineLabel_, m.lastLine, Qt::ElideRight);
}

void DashboardCard::refreshDynamic() {
    // The count rises even when the session has expired and nothing is shown.
    ++refreshCount_;
    const SessionRef s = session_.lock();
    // With the session gone, every label keeps its last shown value.
    if (!s) return;
    apply(DashboardCardModel::of(*s));
}

void DashboardCard::refreshLastLine() {
    const SessionRef s = session_.lock();
    if (!s) return;
    setElided(lastLineLabel_, sessionLastLine(*s), Qt::ElideRight);
}

void DashboardCard::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    update();
}

void DashboardCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor border = Theme::surface3();
    // Active takes precedence over hover.
    if (active_) border = Theme::accent();
    else if (hovered_) border = Theme::text3();
    p.setPen(QPen(border, 1));
    p.setBrush(Theme::surface2());
    // The half-pixel inset puts the 1 px antialiased border on whole pixels inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.setPen(Qt::NoPen);
    p.setBrush(dotColor_);
    p.drawEllipse(QRectF(dotRect()));
}

void DashboardCard::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QWidget::enterEvent(event);
}

void DashboardCard::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QWidget::leaveEvent(event);
}

// Only left presses are accepted; others stay ignored and go on to the parent.
void DashboardCard::mousePressEvent(QMouseEvent* event) {
    // Accepted, so that the release comes back here.
    event->setAccepted(event->button() == Qt::LeftButton);
}

void DashboardCard::mouseReleaseEvent(QMouseEvent* event) {
    // Selection needs the release inside the card, so pressing and then dragging off cancels it.
    // Other releases, or a missing onSelect, go to QWidget.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onSelect) {
        onSelect(sessionID_);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
