/*
 * Paints a borderless button whose background is its own colour at low opacity. flash() raises the
 * opacity for a set time. Each flash takes a new generation number, so overlapping flashes end
 * only when the latest timer fires. paintEvent reads flashing_ and isDown() on each paint to
 * choose the alpha.
 */
#include "ui/DashboardCardButton.h"

#include "ui/ViewHelpers.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

DashboardCardButton::DashboardCardButton(const QString& title, const QColor& color, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
    setText(title);
    setFont(vrnxMonoFont(10, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(title);
}

QColor DashboardCardButton::backgroundColor() const {
    QColor c = color_;
    c.setAlphaF(flashing_ ? 0.5f : 0.15f);
    return c;
}

void DashboardCardButton::flash(int millis) {
    flashing_ = true;
    // Negative durations are clamped to 0 on the next line, ending the flash on the next
    // event-loop pass.
    const int generation = ++flashGeneration_;
    update();
    // self becomes null if the button is deleted before the timer fires, and the lambda then
    // returns.
    QPointer<DashboardCardButton> self(this);
    QTimer::singleShot(std::max(0, millis), this, [self, generation] {
        // A second press restarts the flash; only the latest one ends it.
        if (!self || generation != self->flashGeneration_) return;
        self->flashing_ = false;
        self->update();
    });
}

QSize DashboardCardButton::sizeHint() const { return QSize(fontMetrics().horizontalAdvance(text()) + 16, 24); }

void DashboardCardButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor bg = backgroundColor();
    // The 0.3 pressed look applies only when not flashing, so the flash's 0.5 wins.
    if (isDown() && !flashing_) bg.setAlphaF(0.3f);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    p.setPen(color_);
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, text());
}
