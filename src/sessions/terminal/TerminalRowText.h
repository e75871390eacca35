#pragma once

#include <QString>

#include <cstdint>
#include <vector>

struct TermRow;

// The text of a row of cells and where each of its UTF-16 units sits: search and link detection
// work on text, the view on cells. Most rows are plain (unit i is cell i); only rows with wide
// characters, combining marks or characters beyond the BMP carry a column map.
struct TerminalRowText {
    // For each unit appended: the first cell of its character and the cell after it. Empty when
    // the row is plain.
    std::vector<uint16_t> startColumns;
    std::vector<uint16_t> endColumns;

    bool isPlain() const { return startColumns.empty(); }
    int startColumn(int unit) const { return isPlain() ? unit : startColumns[size_t(unit)]; }
    int endColumn(int unit) const { return isPlain() ? unit + 1 : endColumns[size_t(unit)]; }
    // The first unit whose character covers `column`, or the number of units when none does.
    int unitAt(int column) const;
    int length() const { return length_; }

    // Appends the text of the first `columns` cells of `row` to `text` and maps it. Blank cells
    // are spaces; with `trimTrailing`, blanks at the end are left out (a soft-wrapped row keeps
    // them: its text goes on in the next row).
    void append(const TermRow& row, int columns, bool trimTrailing, QString& text);

private:
    int length_ = 0;
};
