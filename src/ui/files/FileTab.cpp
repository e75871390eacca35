/*
 * Draws a file tab as a fixed-size widget: a small icon, the file name (with " ●" while dirty) and
 * a "×" close button. Its width and close-button rectangle are measured once in the constructor
 * from the fonts for its selected state. Mouse handling remembers which zone a left press landed
 * in. A click counts only when the release lands in the same zone, and it then emits
 * closeRequested or selectRequested with the path.
 */
#include "ui/files/FileTab.h"

#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
const QString kIcon = QStringLiteral("📄 ");
QFont iconFont() { return vrnxMonoFont(9); }
QFont nameFont(bool selected) { return vrnxMonoFont(11, selected ? QFont::Medium : QFont::Normal); }
constexpr int kLeftPadding = 6;
}  // namespace

VRNXFileTab::VRNXFileTab(const QString& path, bool selected, bool dirty, QWidget* parent)
    : QWidget(parent), path_(path), selected_(selected), dirty_(dirty) {
    setObjectName(QStringLiteral("fileTab"));
    setMouseTracking(true);
    setToolTip(path);
    setAccessibleName(title());
    // The trailing space in the measured title leaves a gap before the close button. The dirty
    // marker is part of the measured title.
    titleWidth_ = kLeftPadding + QFontMetrics(iconFont()).horizontalAdvance(kIcon) +
                  QFontMetrics(nameFont(selected)).horizontalAdvance(title() + QLatin1Char(' '));
    // The close button's left edge 2 left of the title's right edge, 16 wide, 2 from the right.
    closeRect_ = QRect(titleWidth_ - 2, (kHeight - 16) / 2, 16, 16);
    // The total width is titleWidth_ + 16, so the close rectangle ends at titleWidth_ + 14,
    // leaving the 2-pixel right margin.
    setFixedSize(titleWidth_ - 2 + 16 + 2, kHeight);
}

QString VRNXFileTab::title() const {
    const QString name = path_.mid(path_.lastIndexOf(QLatin1Char('/')) + 1);
    return dirty_ ? name + QStringLiteral(" ●") : name;
}

QColor VRNXFileTab::titleColor() const {
    // A dirty tab is tinted with the accent colour whether or not it is selected.
    if (dirty_) return Theme::accent();
    return selected_ ? Theme::text1() : Theme::text3();
}

void VRNXFileTab::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (selected_) {
        QPainterPath shape;
        // Inset by half a pixel so the 1-pixel border falls on pixel centres and stays inside the
        // widget.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        p.fillPath(shape, Theme::surface2());
        QColor border = Theme::accent();
        border.setAlphaF(0.5f);
        p.setPen(QPen(border, 1));
        p.drawPath(shape);
    }
    // One baseline for the small icon and the name.
    const QFontMetrics nameMetrics(nameFont(selected_));
    // The name font's line is centred vertically, and the smaller icon font shares its baseline.
    const int baseline = (height() - nameMetrics.height()) / 2 + nameMetrics.ascent();
    p.setFont(iconFont());
    p.setPen(Theme::text3());
    p.drawText(kLeftPadding, baseline, kIcon);
    const int nameX = kLeftPadding + QFontMetrics(iconFont()).horizontalAdvance(kIcon);
    p.setFont(nameFont(selected_));
    p.setPen(titleColor());
    p.drawText(nameX, baseline, title());
    p.setFont(vrnxMonoFont(10));
    p.setPen(closeHover_ ? Theme::text1() : Theme::text3());
    p.drawText(closeRect_, Qt::AlignCenter, QStringLiteral("×"));
}

void VRNXFileTab::mouseMoveEvent(QMouseEvent* event) {
    const bool over = closeRect_.contains(event->position().toPoint());
    // Repaints and swaps the cursor only when the hover state actually changes.
    if (over != closeHover_) {
        closeHover_ = over;
        setCursor(over ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void VRNXFileTab::leaveEvent(QEvent*) {
    closeHover_ = false;
    update();
}

void VRNXFileTab::mousePressEvent(QMouseEvent* event) {
    // Non-left buttons go to QWidget without touching the pressed flags.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    pressedClose_ = closeRect_.contains(at);
    pressedTitle_ = !pressedClose_;
}

void VRNXFileTab::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QPoint at = event->position().toPoint();
    const bool close = pressedClose_ && closeRect_.contains(at);
    // Dragging off the tab, or from the title onto the close button, cancels the click.
    const bool select = pressedTitle_ && rect().contains(at) && !closeRect_.contains(at);
    pressedClose_ = pressedTitle_ = false;
    // The signal may rebuild the tab bar and delete this tab later; nothing runs after it.
    if (close) emit closeRequested(path_);
    else if (select) emit selectRequested(path_);
}
