/*
 * Paints a fixed square widget, sized once from `diameter`, as a filled circle with the stored
 * letter centred on it; letter and colour are set only by the constructor.
 */
#include "ui/usage/AgentBadge.h"

#include "ui/ViewHelpers.h"

#include <QPainter>

AgentBadge::AgentBadge(const QString& letter, const QColor& color, int diameter, QWidget* parent)
    : QWidget(parent), letter_(letter), color_(color) {
    setObjectName(QStringLiteral("agentBadge"));
    setFixedSize(diameter, diameter);
}

void AgentBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor back = color_;
    back.setAlphaF(0.22f);
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawEllipse(QRectF(rect()));
    p.setPen(color_);
    // The font size scales with the badge: a 22-px badge asks for 0.62 × 22 = 13.64.
    p.setFont(vrnxMonoFont(0.62 * width(), QFont::Bold));
    p.drawText(rect(), Qt::AlignCenter, letter_);
}
