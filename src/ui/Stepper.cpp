/*
 * Implements a compact up/down spin control that paints itself and holds an integer clamped to a
 * range. Clicks, held presses and arrow keys all go through step, the only path that emits
 * valueChanged, while setValue and setRange change the value silently. A press records which half
 * is held in pressed_, and a repeat timer keeps stepping until release clears pressed_ and kills
 * the timer.
 */
#include "ui/Stepper.h"

#include "ui/Theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

// Strong focus is what lets the arrow keys reach keyPressEvent, and the fixed size pins the widget
// to the 15×22 hint.
VRNXStepper::VRNXStepper(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize VRNXStepper::sizeHint() const { return QSize(15, 22); }

// A value outside the range is pulled in first, so with 0..99, setValue(150) stores 99; an
// unchanged value skips the repaint.
void VRNXStepper::setValue(int value) {
    value = std::clamp(value, minimum_, maximum_);
    if (value == value_) return;
    value_ = value;
    update();
}

// A maximum below the minimum collapses the range, so setRange(5, 2) gives 5..5; the current value
// is clamped into it without emitting.
void VRNXStepper::setRange(int minimum, int maximum) {
    minimum_ = minimum;
    maximum_ = std::max(minimum, maximum);
    value_ = std::clamp(value_, minimum_, maximum_);
    update();
}

void VRNXStepper::stepUp() { step(+1); }
void VRNXStepper::stepDown() { step(-1); }

// At a bound the clamped result equals the current value and nothing is emitted, so holding at the
// limit stays quiet. With value 98, increment 5 and maximum 99, one step gives 99 and emits; the
// next returns early.
void VRNXStepper::step(int direction) {
    const int next = std::clamp(value_ + direction * increment_, minimum_, maximum_);
    if (next == value_) return;
    value_ = next;
    update();
    emit valueChanged(value_);
}

void VRNXStepper::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1-pixel border on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(hasFocus() ? Theme::accent() : Theme::surface3(), 1));
    p.setBrush(Theme::surface2());
    p.drawRoundedRect(box, 4, 4);
    const qreal mid = height() / 2.0;
    if (pressed_ != 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(Theme::surface3());
        p.drawRect(pressed_ > 0 ? QRectF(1, 1, width() - 2, mid - 1) : QRectF(1, mid, width() - 2, mid - 1));
    }
    p.setPen(QPen(Theme::surface3(), 1));
    p.drawLine(QPointF(2, mid), QPointF(width() - 2, mid));
    // The sign of dy flips the V: for up, the middle point sits 1.6 above cy and the ends 1.6
    // below, so it points upward.
    auto chevron = [&](qreal cy, bool up, bool enabled) {
        p.setPen(QPen(enabled ? Theme::text1() : Theme::text3(), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal cx = width() / 2.0;
        const qreal dy = up ? -1.6 : 1.6;
        p.drawPolyline(QPolygonF{QPointF(cx - 3, cy - dy), QPointF(cx, cy + dy), QPointF(cx + 3, cy - dy)});
    };
    // Each chevron dims once its direction can no longer change the value.
    chevron(mid / 2 + 0.5, true, value_ < maximum_);
    chevron(mid + mid / 2 - 0.5, false, value_ > minimum_);
}

void VRNXStepper::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // The upper half steps up (+1) and the lower half steps down (-1); the same sign is reused by
    // the repeat.
    pressed_ = event->position().y() < height() / 2.0 ? +1 : -1;
    step(pressed_);
    // Held down: repeat after a pause, like a key.
    repeatTimer_ = startTimer(400);
    update();
}

void VRNXStepper::mouseReleaseEvent(QMouseEvent* event) {
    if (repeatTimer_) killTimer(repeatTimer_);
    repeatTimer_ = 0;
    pressed_ = 0;
    update();
    QWidget::mouseReleaseEvent(event);
}

void VRNXStepper::timerEvent(QTimerEvent* event) {
    // The first tick comes after the 400 ms pause, and each tick restarts the timer at 80 ms,
    // giving a slow start and then a fast repeat.
    if (event->timerId() != repeatTimer_) return QWidget::timerEvent(event);
    killTimer(repeatTimer_);
    repeatTimer_ = pressed_ != 0 ? startTimer(80) : 0;
    if (pressed_ != 0) step(pressed_);
}

void VRNXStepper::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Up: stepUp(); break;
    case Qt::Key_Down: stepDown(); break;
    default: QWidget::keyPressEvent(event); return;
    }
}
