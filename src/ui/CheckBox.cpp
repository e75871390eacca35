/*
 * Paints VRNXCheckBox itself while QCheckBox keeps the checked state, focus and clicks. sizeHint
 * reserves the 12-point box, the 6-point gap and the text. paintEvent draws the box, the tick, a
 * focus ring and the label from that state.
 */
#include "ui/CheckBox.h"

#include "ui/Theme.h"

#include <QPainter>
#include <QPainterPath>

VRNXCheckBox::VRNXCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
    setCursor(Qt::PointingHandCursor);
}

QSize VRNXCheckBox::sizeHint() const {
    const QFontMetrics fm(font());
    // Example: box 12 + gap 6 + text advance + 2. The height is the larger of 14 and the font's
    // height.
    return {kBoxSize + kGap + fm.horizontalAdvance(text()) + 2, std::max(kBoxSize + 2, fm.height())};
}

void VRNXCheckBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The box is vertically centred, one point in from the left, so the focus ring's 1.5-point
    // outset stays almost inside the widget.
    const QRectF box(1, (height() - kBoxSize) / 2.0, kBoxSize, kBoxSize);
    const bool on = isChecked();
    QColor edge = on ? Theme::accent() : (underMouse() ? Theme::text2() : Theme::text3());
    p.setPen(QPen(edge, 1));
    p.setBrush(on ? Theme::accent() : QColor(Qt::transparent));
    // The half-point inset puts the 1-point stroke on whole pixels.
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    if (on) {
        QPainterPath tick;
        tick.moveTo(box.left() + 3, box.center().y());
        tick.lineTo(box.left() + 5.2, box.bottom() - 3.2);
        tick.lineTo(box.right() - 2.8, box.top() + 3.2);
        // A dark tick that contrasts with the accent fill.
        p.setPen(QPen(QColor(0x0D, 0x0D, 0x0D), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    }
    if (hasFocus()) {
        QColor ring = Theme::accent();
        ring.setAlphaF(0.5);
        p.setPen(QPen(ring, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), 4, 4);
    }
    // Disabled boxes show their label in the fainter text3.
    p.setPen(isEnabled() ? Theme::text2() : Theme::text3());
    p.setFont(font());
    p.drawText(QRectF(box.right() + kGap, 0, width() - box.right() - kGap, height()), Qt::AlignVCenter | Qt::AlignLeft,
               text());
}
