/*
 * Builds a popup frame once, from the snapshot passed to its constructor: loadView lays out a
 * header with badge, title and an age label, then a section per present window, or a placeholder
 * when there are none. Only the age label changes afterwards, reformatted by refreshUpdatedText
 * when the timer fires every kAgeTickMs or when setLastFetch supplies a new time. showAbove sizes
 * the frame to its content, positions it against the anchor and shows it; closing it deletes it.
 */
#include "ui/usage/UsagePopoverController.h"

#include "attention/InboxPopover.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"
#include "ui/usage/AgentBadge.h"
#include "ui/usage/UsageBar.h"
#include "ui/usage/UsageFormat.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Builds a label in the monospaced font and given colour, parented to `parent`.
QLabel* monoLabel(const QString& text, double points, QFont::Weight weight, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(vrnxMonoFont(points, weight));
    vrnxSetTextColor(label, color);
    return label;
}

}  // namespace

VRNXUsagePopoverController::VRNXUsagePopoverController(const QString& agentTitle_, const QString& letter_,
                                                       const QColor& color_, const std::optional<AgentLimits>& limits_,
                                                       const std::optional<QDateTime>& lastFetch, Clock now,
                                                       QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint),
      agentTitle(agentTitle_),
      letter(letter_),
      color(color_),
      limits(limits_),
      lastFetch_(lastFetch),
      now_(now ? std::move(now) : Clock([] { return QDateTime::currentDateTimeUtc(); })) {
    setObjectName(QStringLiteral("usagePopover"));
    // Closing the popup also deletes it, taking its timer and child widgets with it.
    setAttribute(Qt::WA_DeleteOnClose);
    // A click on the segment while this is open only closes it (the segment must not reopen it).
    setAttribute(Qt::WA_NoMouseReplay);
    // The selector by object name applies the border and background to this frame only, not to its
    // child widgets.
    setStyleSheet(QStringLiteral("#usagePopover { border: 1px solid %1; background: %2; }")
                      .arg(Theme::surface3().name(), Theme::surface1().name()));
    // The view must exist before the timer starts: refreshUpdatedText writes to updatedLabel_,
    // which loadView creates.
    loadView();
    ageTimer_.setInterval(kAgeTickMs);
    connect(&ageTimer_, &QTimer::timeout, this, &VRNXUsagePopoverController::refreshUpdatedText);
    ageTimer_.start();
}

void VRNXUsagePopoverController::loadView() {
    // Width is fixed at kWidth; the height comes from the content when showAbove calls adjustSize.
    setFixedWidth(kWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new AgentBadge(letter, color, 22, this), 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    auto* title = monoLabel(agentTitle, 12, QFont::Bold, Theme::text1(), this);
    title->setObjectName(QStringLiteral("usageTitle"));
    column->addWidget(title);
    // Left empty here; refreshUpdatedText below fills it once the label exists.
    updatedLabel_ = monoLabel(QString(), 10, QFont::Normal, Theme::text3(), this);
    updatedLabel_->setObjectName(QStringLiteral("usageUpdated"));
    column->addWidget(updatedLabel_);
    header->addLayout(column);
    header->addStretch(1);
    stack->addLayout(header);
    refreshUpdatedText();

    // Sections appear only when limits hold a value, are not empty and carry at least one window;
    // otherwise a single placeholder line is shown. Session comes before Weekly.
    if (limits && !limits->isEmpty() && (limits->fiveHour || limits->weekly)) {
        if (limits->fiveHour) stack->addWidget(makeSection(QStringLiteral("Session"), *limits->fiveHour));
        if (limits->weekly) stack->addWidget(makeSection(QStringLiteral("Weekly"), *limits->weekly));
    } else {
        auto* empty = monoLabel(QStringLiteral("No usage data yet"), 11, QFont::Normal, Theme::text3(), this);
        empty->setObjectName(QStringLiteral("usageEmpty"));
        stack->addWidget(empty);
    }
}

QWidget* VRNXUsagePopoverController::makeSection(const QString& caption, const LimitWindow& window) {
    auto* section = new QWidget(this);
    section->setObjectName(QStringLiteral("usageSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* captionLabel = monoLabel(caption, 10, QFont::Medium, Theme::text3(), section);
    captionLabel->setObjectName(QStringLiteral("usageCaption"));
    column->addWidget(captionLabel);
    auto* bar = new VRNXUsageBar(section);
    bar->setFixedHeight(6);
    // `limits` is dereferenced, so this is only called from the branch in loadView where it holds
    // a value; a stale reading dims the bar.
    bar->set(VRNXUsageFormat::leftPercent(window), limits->stale);
    column->addWidget(bar);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    // The shown percent is rounded: 37.4 used gives 62.6 left, shown as "63% left".
    auto* left = monoLabel(QStringLiteral("%1% left").arg(VRNXUsageFormat::roundedLeft(window)), 10, QFont::Medium,
                           Theme::text2(), section);
    left->setObjectName(QStringLiteral("usageLeft"));
    row->addWidget(left, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // The clock is read once, while building, so "Resets in" stays fixed while the popup is open;
    // the row is omitted when there is no reset time or it has passed.
    if (const auto resets = VRNXUsageFormat::formatResetsIn(window.resetsAt, now_())) {
        auto* reset = monoLabel(QStringLiteral("Resets in ") + *resets, 10, QFont::Normal, Theme::text3(), section);
        reset->setObjectName(QStringLiteral("usageResets"));
        row->addWidget(reset, 0, Qt::AlignVCenter);
    }
    column->addLayout(row);
    return section;
}

void VRNXUsagePopoverController::setLastFetch(const std::optional<QDateTime>& lastFetch) {
    lastFetch_ = lastFetch;
    refreshUpdatedText();
}

void VRNXUsagePopoverController::refreshUpdatedText() {
    // Without limits the age text is never marked stale.
    updatedLabel_->setText(VRNXUsageFormat::formatUpdated(lastFetch_, limits ? limits->stale : false, now_()));
}

void VRNXUsagePopoverController::showAbove(QWidget* anchor) {
    // Resizing first makes size() reflect the content before it is used for placement.
    adjustSize();
    if (anchor) {
        // The anchor's rectangle in global coordinates, which the screen lookup and placement both
        // use.
        const QRect globalAnchor(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
        QScreen* screen = QGuiApplication::screenAt(globalAnchor.center());
        if (!screen) screen = QGuiApplication::primaryScreen();
        // With no screen at all the area falls back to the popup's own size at the anchor's
        // top-left corner.
        const QRect area = screen ? screen->availableGeometry() : QRect(globalAnchor.topLeft(), size());
        move(VRNXInboxPopover::placement(globalAnchor, size(), area));
    }
    // Without an anchor the popup shows wherever it already is.
    show();
    raise();
}
