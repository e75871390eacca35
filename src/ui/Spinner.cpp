/*
 * Turns an arc by advancing an angle 8 degrees on each 16 ms timer tick and repainting, so a full
 * turn takes 45 ticks. `start` shows the widget and runs the timer; `stop` halts it and hides. It
 * begins hidden.
 */
#include "ui/Spinner.h"

#include "ui/Theme.h"

#include <QPainter>

VRNXSpinner::VRNXSpinner(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    setFixedSize(diameter, diameter);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 8) % 360;
        update();
    });
    hide();
}

void VRNXSpinner::start() {
    show();
    timer_.start();
}

void VRNXSpinner::stop() {
    timer_.stop();
    hide();
}

void VRNXSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is an eighth of the diameter, at least 1.5, and the rect is inset by it so the
    // stroke stays inside the widget.
    const qreal pen = std::max(1.5, diameter_ / 8.0);
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    p.setPen(QPen(Theme::surface3(), pen));
    p.drawEllipse(r);
    p.setPen(QPen(Theme::text2(), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt angles run counter-clockwise in sixteenths of a degree.
    p.drawArc(r, -angle_ * 16, 90 * 16);
}
