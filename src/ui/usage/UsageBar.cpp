/*
 * Holds the remaining fraction and fill colour that set() stores, and paints them as a pill-shaped
 * track with a left-anchored fill whose width is that fraction of the track.
 */
#include "ui/usage/UsageBar.h"

#include "ui/Theme.h"
#include "ui/usage/UsageFormat.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

VRNXUsageBar::VRNXUsageBar(QWidget* parent) : QWidget(parent), fill_(Theme::green()) {
    setObjectName(QStringLiteral("usageBar"));
}

void VRNXUsageBar::set(double leftPercent, bool stale) {
    // NaN becomes 0 before clamping, so e.g. 130 gives fraction 1.0 and -5 gives 0; barColor then
    // sees the unclamped value.
    if (std::isnan(leftPercent)) leftPercent = 0;
    fraction_ = std::clamp(leftPercent, 0.0, 100.0) / 100.0;
    fill_ = VRNXUsageFormat::barColor(leftPercent, stale);
    update();
}

void VRNXUsageBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    // Half the height as radius makes both ends fully round.
    const qreal radius = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::surface3());
    p.drawRoundedRect(track, radius, radius);
    const qreal width = track.width() * fraction_;
    // With nothing left only the track is drawn.
    if (width <= 0) return;
    // Clip the fill to the track so that a sliver keeps the track's rounded left end.
    QPainterPath clip;
    clip.addRoundedRect(track, radius, radius);
    p.setClipPath(clip);
    p.setBrush(fill_);
    p.drawRoundedRect(QRectF(track.left(), track.top(), width, track.height()), radius, radius);
}
