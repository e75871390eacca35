/*
 * Turns a row of cells into UTF-16 text. When the row holds wide characters, combining marks or
 * characters beyond the BMP, it also records, for each unit, the cells its character spans. unitAt
 * then searches those end columns to get from a column back to a unit; a plain row needs no map,
 * since unit i is cell i.
 */
#include "sessions/terminal/TerminalRowText.h"

#include "sessions/terminal/TerminalGrid.h"

#include <algorithm>

int TerminalRowText::unitAt(int column) const {
    if (isPlain()) return std::clamp(column, 0, length_);
    // endColumns never decreases along the row, so upper_bound finds the first unit whose
    // character ends after the column: with a wide character on cells 3-4 (end 5), column 4 gives
    // that character's first unit. Negative columns search from 0.
    const auto it = std::upper_bound(endColumns.begin(), endColumns.end(), uint16_t(std::max(column, 0)));
    return int(it - endColumns.begin());
}

void TerminalRowText::append(const TermRow& row, int columns, bool trimTrailing, QString& text) {
    // Both maps are emptied first, so the plain path below leaves them empty, which is what
    // isPlain() tests.
    startColumns.clear();
    endColumns.clear();
    const int cells = std::min(columns, int(row.cells.size()));
    int n = cells;
    if (trimTrailing) {
        n = std::min(n, row.usedLength());
        while (n > 0 && row.cells[size_t(n - 1)].isBlank()) --n;
    }
    const qsizetype start = text.size();
    // The common row: one narrow BMP character per cell, nothing combined.
    bool plain = !row.combining;
    for (int c = 0; c < n && plain; ++c) {
        const TermCell& cell = row.cells[size_t(c)];
        plain = !(cell.chAttrs & (TermCell::kWide | TermCell::kCombined)) && !cell.isTail() && cell.ch() <= 0xFFFF;
    }
    if (plain) {
        text.resize(start + n);
        QChar* out = text.data() + start;
        for (int c = 0; c < n; ++c) {
            const uint32_t ch = row.cells[size_t(c)].ch();
            // A cell never written holds 0 and becomes a space, keeping one unit per cell.
            out[c] = QChar(char16_t(ch == 0 ? ' ' : ch));
        }
        length_ = n;
        return;
    }
    std::u32string chars;
    for (int c = 0; c < n; ++c) {
        const TermCell& cell = row.cells[size_t(c)];
        if (cell.isTail()) continue;
        // A wide character on the last cell counted is clamped so its end never passes `cells`.
        const int end = std::min(c + ((cell.chAttrs & TermCell::kWide) ? 2 : 1), cells);
        chars.clear();
        row.appendText(c, chars);
        for (char32_t ch : chars) {
            const int units = ch > 0xFFFF ? 2 : 1;
            if (units == 2) {
                text.append(QChar::highSurrogate(ch));
                text.append(QChar::lowSurrogate(ch));
            } else {
                text.append(QChar(char16_t(ch)));
            }
            for (int u = 0; u < units; ++u) {
                startColumns.push_back(uint16_t(c));
                endColumns.push_back(uint16_t(end));
            }
        }
    }
    length_ = int(text.size() - start);
}
