/*
 * Paints the file tree's rows itself on the viewport of a scroll area. Each row takes one fixed
 * pitch, so rowAt and rowRect convert between a row index and a position by arithmetic alone.
 * setRows replaces the rows and the expanded set, drops any press, recomputes the scroll range and
 * works out the hover again from the cursor. Mouse events keep the hover and press state and emit
 * rowClicked on a release over the pressed row. Right clicks become contextMenuRequested. Symbol
 * pixmaps are cached by name, size and tint.
 */
#include "ui/files/FileTreeList.h"

#include "ui/SymbolIcons.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>

namespace {
// 24 + 1 = 25: in content coordinates, row i starts at y = 25 * i.
constexpr int kPitch = VRNXFileTreeList::kRowHeight + VRNXFileTreeList::kRowSpacing;
}

VRNXFileTreeList::VRNXFileTreeList(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("filesScroll"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QAbstractScrollArea { background: transparent; }"));
    // One arrow or wheel step scrolls by exactly one row.
    verticalScrollBar()->setSingleStep(kPitch);
}

void VRNXFileTreeList::setRows(QList<FileTreeRow> rows, QSet<QString> expanded) {
    rows_ = std::move(rows);
    expanded_ = std::move(expanded);
    // The old pressed index could now name a different row, so the press is dropped.
    pressed_ = -1;
    updateScrollRange();
    // The rows under a cursor that has not moved may have changed, so the hover is taken again
    // from the cursor's position.
    setHovered(rowAt(viewport()->mapFromGlobal(QCursor::pos())));
    viewport()->update();
}

void VRNXFileTreeList::setPlaceholder(const QString& text) {
    placeholder_ = text;
    viewport()->update();
}

int VRNXFileTreeList::rowAt(QPoint p) const {
    // Points left of, right of or above the viewport give -1; points below the last row fail the
    // index check further down.
    if (p.x() < 0 || p.x() >= viewport()->width() || p.y() < 0) return -1;
    const int y = p.y() + verticalScrollBar()->value();
    const int index = y / kPitch;
    // With the scroll at 10, viewport y 40 is content y 50: index 2, remainder 0 < 24, so row 2.
    // Content y 24 gives index 0 with remainder 24, the 1-point gap, so -1.
    if (index >= rows_.size() || y % kPitch >= kRowHeight) return -1;
    return index;
}

QRect VRNXFileTreeList::rowRect(int index) const {
    // Rows scrolled out of view get rectangles outside the viewport.
    return {0, index * kPitch - verticalScrollBar()->value(), viewport()->width(), kRowHeight};
}

void VRNXFileTreeList::updateScrollRange() {
    // n rows have n - 1 gaps: 3 rows give 3 * 25 - 1 = 74. The range is 0 when everything fits.
    const int content = rows_.isEmpty() ? 0 : int(rows_.size()) * kPitch - kRowSpacing;
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, std::max(0, content - viewport()->height()));
}

void VRNXFileTreeList::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A new viewport height changes both the page step and the largest scroll value.
    updateScrollRange();
}

void VRNXFileTreeList::scrollContentsBy(int, int) {
    // Scrolling moves the content under a still cursor, so the hover is found again. The whole
    // viewport is repainted instead of having its pixels scrolled.
    setHovered(rowAt(viewport()->mapFromGlobal(QCursor::pos())));
    viewport()->update();
}

const QPixmap& VRNXFileTreeList::symbol(const QString& name, int size, const QColor& tint) {
    const QString key = name + QLatin1Char('/') + QString::number(size) + QLatin1Char('/') + tint.name(QColor::HexArgb);
    auto it = pixmaps_.find(key);
    if (it == pixmaps_.end()) {
        it = pixmaps_.insert(key, SymbolIcons::pixmap(name, QSize(size, size), tint, devicePixelRatioF()));
    }
    return *it;
}

void VRNXFileTreeList::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    p.setRenderHint(QPainter::Antialiasing);
    // The placeholder is drawn in the slot of the first row.
    if (rows_.isEmpty()) {
        if (placeholder_.isEmpty()) return;
        p.setFont(vrnxMonoFont(11));
        p.setPen(Theme::text3());
        p.drawText(QRect(0, 0, viewport()->width(), kRowHeight), Qt::AlignLeft | Qt::AlignVCenter, placeholder_);
        return;
    }
    const QFont nameFont = vrnxMonoFont(12);
    p.setFont(nameFont);
    const QFontMetrics metrics(nameFont);
    const int top = verticalScrollBar()->value();
    const int first = top / kPitch;
    // Only the visible rows are painted: with top 30 and height 100, first is 1 and last is min(n
    // - 1, 130 / 25 = 5).
    const int last = std::min<int>(int(rows_.size()) - 1, (top + viewport()->height()) / kPitch);
    for (int i = first; i <= last; ++i) {
        const FileTreeRow& row = rows_[i];
        const QRect r = rowRect(i);
        // A row that is both pressed and hovered gets the pressed colour.
        if (i == pressed_ || i == hovered_) {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(r), 4, 4);
            p.fillPath(shape, i == pressed_ ? Theme::surface3() : Theme::surface2());
        }
        // Each depth level indents by 12. The chevron is 9 wide, followed by a gap of 4, the
        // 13-wide icon and a gap of 6. Files leave the chevron's space blank, so their icons line
        // up with those of folders.
        const int chevronX = 2 + 12 * row.depth;
        const int midY = r.top() + r.height() / 2;
        if (row.isDir) {
            const bool open = expanded_.contains(row.fullPath);
            p.drawPixmap(chevronX, midY - 9 / 2,
                         symbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), 9,
                                Theme::text3()));
        }
        const int iconX = chevronX + 9 + 4;
        p.drawPixmap(iconX, midY - 13 / 2,
                     row.isDir ? symbol(QStringLiteral("folder"), 13, Theme::accent())
                               : symbol(QStringLiteral("doc"), 13, Theme::text2()));
        const int textX = iconX + 13 + 6;
        const int textWidth = r.width() - 6 - textX;
        // A viewport too narrow for any text skips the name, but the icons are still drawn.
        if (textWidth <= 0) continue;
        p.setPen(Theme::text1());
        p.drawText(QRect(textX, r.top(), textWidth, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(row.name, Qt::ElideRight, textWidth));
    }
}

void VRNXFileTreeList::setHovered(int index) {
    if (hovered_ == index) return;
    hovered_ = index;
    viewport()->update();
}

void VRNXFileTreeList::mouseMoveEvent(QMouseEvent* event) {
    setHovered(rowAt(event->position().toPoint()));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void VRNXFileTreeList::leaveEvent(QEvent* event) {
    setHovered(-1);
    QAbstractScrollArea::leaveEvent(event);
}

void VRNXFileTreeList::mousePressEvent(QMouseEvent* event) {
    // Other buttons go to the base class and do not touch the press state.
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    pressed_ = rowAt(event->position().toPoint());
    viewport()->update();
}

void VRNXFileTreeList::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
    // The press is read before it is cleared, so the repaint drops the pressed look whether or not
    // a click follows.
    const int pressed = pressed_;
    pressed_ = -1;
    viewport()->update();
    // Letting go outside the pressed row cancels, as with any button.
    if (pressed >= 0 && rowAt(event->position().toPoint()) == pressed) emit rowClicked(pressed);
}

void VRNXFileTreeList::contextMenuEvent(QContextMenuEvent* event) {
    // The global position is mapped into the viewport to find the row; -1 means the empty space,
    // where the root menu applies.
    emit contextMenuRequested(rowAt(viewport()->mapFromGlobal(event->globalPos())), event->globalPos());
}
