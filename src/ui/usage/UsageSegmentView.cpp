/*
 * Shows one provider's limits as a clickable strip of badge, remaining-allowance bar and compact
 * text, updated from the limits service's subscription. Each update is cached in limits_ and
 * followed by an asynchronous read of the last fetch time into lastFetch_; a left click opens a
 * popover built from those cached values, and a second click closes it.
 */
#include "ui/usage/UsageSegmentView.h"

#include "limits/AgentLimitsService.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"
#include "ui/usage/AgentBadge.h"
#include "ui/usage/UsageBar.h"
#include "ui/usage/UsageFormat.h"
#include "ui/usage/UsagePopoverController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>

VRNXUsageSegmentView::VRNXUsageSegmentView(const QString& title_, const QString& letter_, const QColor& color_,
                                           std::shared_ptr<AgentLimitsService> service, QWidget* parent)
    : QWidget(parent), title(title_), letter(letter_), color(color_), service_(std::move(service)) {
    setObjectName(QStringLiteral("usageSegment"));
    setToolTip(title + QStringLiteral(" subscription limits"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(14);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    badge_ = new AgentBadge(letter, color, kBadgeDiameter, this);
    row->addWidget(badge_, 0, Qt::AlignVCenter);
    bar_ = new VRNXUsageBar(this);
    bar_->setFixedSize(kBarWidth, kBarHeight);
    // Until the first update arrives the bar is empty and dimmed and the label shows a dash.
    bar_->set(0, true);
    row->addWidget(bar_, 0, Qt::AlignVCenter);
    label_ = new QLabel(QStringLiteral("—"), this);
    label_->setObjectName(QStringLiteral("usageLabel"));
    label_->setFont(vrnxMonoFont(10));
    vrnxSetTextColor(label_, Theme::text3());
    row->addWidget(label_, 1, Qt::AlignVCenter);

    if (service_) {
        // The callback holds a QPointer, so an update arriving after this view is destroyed is
        // dropped.
        QPointer<VRNXUsageSegmentView> self(this);
        subscription_ = service_->subscribe([self](const AgentLimits& limits) {
            if (self) self->apply(limits);
        });
    }
}

VRNXUsageSegmentView::~VRNXUsageSegmentView() {
    // Unsubscribing and closing the popover here keep neither outliving the view.
    if (service_ && subscription_) service_->unsubscribe(*subscription_);
    if (popover_) popover_->close();
}

void VRNXUsageSegmentView::apply(const AgentLimits& limits) {
    limits_ = limits;
    if (const auto text = VRNXUsageFormat::segmentText(limits_)) {
        label_->setText(*text);
        vrnxSetTextColor(label_, limits.stale ? Theme::text3() : Theme::text2());
    } else {
        label_->setText(QStringLiteral("—"));
        vrnxSetTextColor(label_, Theme::text3());
    }
    // The five-hour window drives the bar when present, else the weekly one; with neither the bar
    // is empty and dimmed.
    const std::optional<LimitWindow>& primary = limits.fiveHour ? limits.fiveHour : limits.weekly;
    bar_->set(primary ? VRNXUsageFormat::leftPercent(*primary) : 0, limits.stale || !primary);
    // The label's text width may have changed, so the layout must recompute the size hint.
    updateGeometry();
    // Every update is followed by a fresh read of the last fetch time.
    readLastFetch();
}

void VRNXUsageSegmentView::readLastFetch() {
    if (!service_) return;
    QPointer<VRNXUsageSegmentView> self(this);
    // Read without waiting: the service's queue may be busy reading credentials.
    service_->lastSuccessfulFetch(this, [self](std::optional<QDateTime> at) {
        // The result is dropped if the view is gone, and forwarded to an open popover so its age
        // text follows.
        if (!self) return;
        self->lastFetch_ = at;
        if (self->popover_) self->popover_->setLastFetch(at);
    });
}

void VRNXUsageSegmentView::clicked() {
    // A click while open only closes the popover.
    if (popover_) {
        popover_->close();
        popover_ = nullptr;
        return;
    }
    // The popover receives a copy of the cached limits and fetch time as they are at this click.
    popover_ = new VRNXUsagePopoverController(title, letter, color, limits_, lastFetch_, now, this);
    popover_->showAbove(this);
    // The fetch time is re-read after opening; its result reaches the popover through
    // setLastFetch.
    readLastFetch();
}

void VRNXUsageSegmentView::mouseReleaseEvent(QMouseEvent* event) {
    // Only a left button released inside the view counts, so pressing and dragging out cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) clicked();
    QWidget::mouseReleaseEvent(event);
}
