/*
 * Paints palette rows and maps clicks back to matches. setRows precomputes each row's top (46
 * pixels for a command, 26 for a header) and each match's row, and fixes the widget's height to
 * the total. Painting, matchRect and matchAt binary-search these offsets. The command list is held
 * by pointer and read on every paint.
 */
#include "ui/PaletteList.h"

#include "ui/SymbolIcons.h"
#include "ui/Theme.h"
#include "ui/ViewHelpers.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPaintEvent>
#include <algorithm>

VRNXPaletteList::VRNXPaletteList(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Even with no rows, tops_ holds the total 0, so sizeHint's last() has something to read.
    tops_ << 0;
}

void VRNXPaletteList::setRows(const QList<PaletteCommand>* commands, const QList<PaletteIndex::Row>& rows,
                              int selectedMatch) {
    commands_ = commands;
    rows_ = rows;
    selectedMatch_ = selectedMatch;
    tops_.clear();
    matchRows_.clear();
    int y = 0;
    // Rows header, command, command give tops 0, 26, 72, a total of 118, and matchRows [1, 2].
    for (int i = 0; i < rows_.size(); ++i) {
        tops_ << y;
        if (rows_[i].command >= 0) matchRows_ << i;
        y += rows_[i].command >= 0 ? 46 : 26;
    }
    tops_ << y;
    setFixedHeight(y);
    update();
}

QRect VRNXPaletteList::matchRect(int match) const {
    if (match < 0 || match >= matchRows_.size()) return {};
    const int row = matchRows_[match];
    // tops_ ends with the total height, so the last row also has a next top.
    return QRect(0, tops_[row], width(), tops_[row + 1] - tops_[row]);
}

int VRNXPaletteList::matchAt(const QPoint& pos) const {
    // The row before the first top greater than y is the row containing y; in the example, y 26
    // lands in row 1, and points past the total fall outside rows_ and are rejected.
    const auto it = std::upper_bound(tops_.begin(), tops_.end(), pos.y());
    const int row = int(it - tops_.begin()) - 1;
    if (row < 0 || row >= rows_.size() || rows_[row].command < 0) return -1;
    // matchRows_ ascends, so lower_bound turns the row back into its match number.
    return int(std::lower_bound(matchRows_.begin(), matchRows_.end(), row) - matchRows_.begin());
}

QSize VRNXPaletteList::sizeHint() const { return {540, tops_.last()}; }

QPixmap VRNXPaletteList::icon(const QString& symbol, bool highlighted) {
    // Keyed by highlight state as well, since the two states are tinted with different theme
    // colours.
    const QString key = symbol + (highlighted ? QStringLiteral("|h") : QStringLiteral("|n"));
    auto it = icons_.find(key);
    if (it == icons_.end()) {
        it = icons_.insert(key, SymbolIcons::pixmap(symbol, QSize(18, 18), highlighted ? Theme::accent() : Theme::text2(),
                                                    devicePixelRatioF()));
    }
    return *it;
}

void VRNXPaletteList::paintEvent(QPaintEvent* event) {
    if (!commands_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRect clip = event->rect();
    static const QFont titleFont = vrnxMonoFont(13, QFont::Medium);
    static const QFont subtitleFont = vrnxMonoFont(10);
    static const QFont smallFont = vrnxMonoFont(9);
    const QFontMetrics subtitleMetrics(subtitleFont);
    const QFontMetrics smallMetrics(smallFont);
    // Only the rows the exposed area touches.
    int row = int(std::upper_bound(tops_.begin(), tops_.end(), clip.top()) - tops_.begin()) - 1;
    for (row = std::max(row, 0); row < rows_.size() && tops_[row] <= clip.bottom(); ++row) {
        const QRect r(0, tops_[row], width(), tops_[row + 1] - tops_[row]);
        const PaletteIndex::Row& entry = rows_[row];
        if (entry.command < 0) {
            p.setFont(smallFont);
            p.setPen(Theme::text3());
            p.drawText(r.adjusted(16, 6, -16, 0), Qt::AlignLeft | Qt::AlignVCenter, entry.header.toUpper());
            continue;
        }
        const PaletteCommand& c = (*commands_)[entry.command];
        // matchRect(-1) is empty with top 0; the sign test keeps it from highlighting a first row
        // that starts at 0.
        const bool highlighted = matchRect(selectedMatch_).top() == r.top() && selectedMatch_ >= 0;
        if (highlighted) p.fillRect(r, Theme::surface3());
        p.drawPixmap(16, r.top() + (r.height() - 18) / 2, icon(c.icon, highlighted));

        const QString category = c.category.toUpper();
        p.setFont(smallFont);
        p.setPen(Theme::text3());
        // Measured first because the title and subtitle are elided to the width left of it, minus
        // a 10-pixel gap.
        const int categoryWidth = smallMetrics.horizontalAdvance(category);
        p.drawText(QRect(r.right() - 16 - categoryWidth, r.top(), categoryWidth + 1, r.height()),
                   Qt::AlignRight | Qt::AlignVCenter, category);

        // 16 margin, 18 icon, 12 gap.
        const int textLeft = 16 + 18 + 12;
        const int textRight = r.right() - 16 - categoryWidth - 10;
        p.setFont(titleFont);
        p.setPen(Theme::text1());
        const QFontMetrics titleMetrics(titleFont);
        p.drawText(QRect(textLeft, r.top() + 7, textRight - textLeft, titleMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                   titleMetrics.elidedText(c.title, Qt::ElideRight, textRight - textLeft));
        p.setFont(subtitleFont);
        p.setPen(Theme::text3());
        p.drawText(QRect(textLeft, r.top() + 7 + titleMetrics.height() + 1, textRight - textLeft, subtitleMetrics.height()),
                   Qt::AlignLeft | Qt::AlignTop, subtitleMetrics.elidedText(c.subtitle, Qt::ElideRight, textRight - textLeft));
    }
}

void VRNXPaletteList::mousePressEvent(QMouseEvent* event) {
    // Headers and space below the last row give -1, as described for matchAt.
    const int match = matchAt(event->position().toPoint());
    if (match >= 0 && onClicked) onClicked(match);
}
