/*
 * Sizes and paints the editor's line-number column. `fitWidth` sets the width from the decimal
 * digit count of the document's line count, measured with the widest digit of the mono font at the
 * current size. `setFontSize` clears the remembered digit count so the next `fitWidth` measures
 * again. `paintEvent` walks text blocks from the view's first visible one, moves each block's top
 * into gutter coordinates, draws its number right-aligned, and records the drawn numbers in
 * `painted_`.
 */
#include "ui/files/LineNumberGutter.h"

#include "ui/Theme.h"
#include "ui/ViewHelpers.h"
#include "ui/files/EditorTextView.h"

#include <QPainter>
#include <QTextDocument>

#include <algorithm>
#include <cmath>
#include <QTextBlock>

LineNumberGutter::LineNumberGutter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("lineNumberGutter"));
    setFixedWidth(kMinWidth);
}

void LineNumberGutter::setFontSize(double size) {
    fontSize_ = size;
    // Zero never equals a real digit count, so the next fitWidth measures again even when the line
    // count has not changed; the width depends on the font size too.
    digits_ = 0;
    update();
}

namespace {

// Zero and negative numbers count as one digit; 999 gives 3 and 1000 gives 4.
int digitCount(int n) {
    int digits = 1;
    for (; n >= 10; n /= 10) ++digits;
    return digits;
}

}  // namespace

int LineNumberGutter::widthFor(int lineCount, double fontSize) {
    const QFontMetricsF metrics(vrnxMonoFont(fontSize));
    // Digits of a proportional fallback font may differ: the widest counts.
    qreal advance = 0;
    for (char d = '0'; d <= '9'; ++d) advance = std::max(advance, metrics.horizontalAdvance(QLatin1Char(d)));
    // A line count of 0 is clamped to 1, so it needs one digit. With a 7.2 px advance and 1234
    // lines: ceil(7.2 × 4) = 29, plus 4 and 6 padding gives 39, so kMinWidth (44) is returned.
    const int needed = int(std::ceil(advance * digitCount(std::max(lineCount, 1)))) + kLeftPadding + kRightPadding;
    return std::max(kMinWidth, needed);
}

bool LineNumberGutter::fitWidth() {
    if (!textView_) return false;
    const QTextDocument* document = textView_->document();
    int lines = document->blockCount();
    // The empty line after a final line break has no number.
    if (lines > 1 && document->lastBlock().length() <= 1) --lines;
    const int digits = digitCount(lines);
    // digits_ is stored even when the width then turns out unchanged, so later calls with the same
    // digit count return here without measuring the font.
    if (digits == digits_) return false;
    digits_ = digits;
    const int width = widthFor(lines, fontSize_);
    if (width == this->width()) return false;
    setFixedWidth(width);
    return true;
}

void LineNumberGutter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::surface1());
    painted_.clear();
    // painted_ is already cleared here, so an empty document or a missing view leaves it empty.
    if (!textView_ || textView_->document()->isEmpty()) return;
    const QFont font = vrnxMonoFont(fontSize_);
    p.setFont(font);
    p.setPen(Theme::text3());
    const int lineHeight = QFontMetrics(font).height();
    // The text view sits to the gutter's right; both start at the same top.
    const int shift = textView_->viewport()->mapTo(parentWidget(), QPoint(0, 0)).y() - y();
    const QTextBlock lastBlock = textView_->document()->lastBlock();
    const int height = this->height();
    for (QTextBlock block = textView_->firstVisible(); block.isValid(); block = block.next()) {
        const qreal top = textView_->blockTop(block) + shift;
        if (top > height) break;
        // The empty line after a final line break has no number.
        if (block == lastBlock && block.length() <= 1 && block.blockNumber() > 0) break;
        // An invisible block is skipped but the walk goes on; numbers come from blockNumber, so
        // the lines after it keep their own numbers.
        if (!block.isVisible()) continue;
        // Centred on the line's first visual row.
        const QTextLayout* layout = block.layout();
        // Without a laid-out line, the font's line height and the block top are used instead.
        const qreal rowHeight = layout && layout->lineCount() > 0 ? layout->lineAt(0).height() : lineHeight;
        const qreal rowTop = top + (layout && layout->lineCount() > 0 ? layout->lineAt(0).y() : 0);
        const int number = block.blockNumber() + 1;
        p.drawText(QRectF(0, rowTop, width() - kRightPadding, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(number));
        painted_ << number;
    }
}
