/*
 * Paints one inbox row by hand from its Look. A 6 px state dot sits at the left, centred
 * vertically. The title follows in mono font size 11, with the detail in size 9 below it, each cut
 * with an ellipsis to the width left after the dot and a trailing margin.
 */
#include "attention/InboxRow.h"

#include "attention/Inbox.h"
#include "ui/Theme.h"

#include <QFontMetrics>
#include <QPainter>

namespace {
constexpr int kDotX = 8;
constexpr int kDot = 6;
// Text starts at 8 + 6 + 8 = 22 px, leaving an 8 px gap after the dot.
constexpr int kTextX = kDotX + kDot + 8;
constexpr int kTrailing = 8;
constexpr int kTitleTop = 5;
}  // namespace

VRNXInboxRow::VRNXInboxRow(const Look& look, QWidget* parent) : ClickableRow(parent), look_(look) {
    setFixedHeight(VRNXInbox::kRowHeight);
    setCursor(Qt::PointingHandCursor);
}

// The hinted width, kWidth - 20, matches the scroll area's width in the inbox.
QSize VRNXInboxRow::sizeHint() const { return {VRNXInbox::kWidth - 20, VRNXInbox::kRowHeight}; }

void VRNXInboxRow::paintEvent(QPaintEvent* event) {
    ClickableRow::paintEvent(event);  // the hover highlight
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);

    p.setPen(Qt::NoPen);
    p.setBrush(look_.dotColor);
    // A 3 px corner radius on a 6 px square draws a circle.
    p.drawRoundedRect(QRectF(kDotX, (height() - kDot) / 2.0, kDot, kDot), 3, 3);

    // For a 300 px row the text gets 300 - 22 - 8 = 270 px; the max keeps the width at zero on
    // rows narrower than 30 px.
    const int textWidth = std::max(0, width() - kTextX - kTrailing);
    const QFont titleFont = vrnxMonoFont(11);
    const QFontMetrics titleMetrics(titleFont);
    p.setFont(titleFont);
    p.setPen(Theme::text1());
    const QRect titleRect(kTextX, kTitleTop, textWidth, titleMetrics.height());
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter, titleMetrics.elidedText(look_.title, Qt::ElideRight, textWidth));

    const QFont detailFont = vrnxMonoFont(9);
    const QFontMetrics detailMetrics(detailFont);
    p.setFont(detailFont);
    p.setPen(look_.detailColor);
    // The detail line starts 2 px below the title's last pixel row.
    const QRect detailRect(kTextX, titleRect.bottom() + 2, textWidth, detailMetrics.height());
    p.drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter,
               detailMetrics.elidedText(look_.detail, Qt::ElideRight, textWidth));
}
