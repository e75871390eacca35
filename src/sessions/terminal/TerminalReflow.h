#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sessions/terminal/TerminalGrid.h"

// Rewraps text at a new width: rows that ran on into the next (soft wraps) are joined into their
// logical line and cut again at the new width, so a narrower window never cuts text for good.
// Works on rows in their stored form (see TermScrollback::encode), the screen's rows encoded
// after the scroll-back's, so the whole history is one sequence.
class TerminalReflow {
public:
    // A position in the sequence: a row index and a column.
    struct Point {
        int row = -1;
        int col = 0;
    };

    // The link spans of one row of a sequence (see TerminalHyperlinks); lists of them are kept
    // sparse, in row order, as few rows carry links.
    struct RowLinks {
        int row = 0;
        std::vector<TermLinkSpan> spans;
    };

    struct Result {
        std::vector<std::string> rows;  // the rewrapped sequence
        Point cursor;                   // where the followed position went (row -1: none given)
        // For each row of the old sequence, the new row that shows the start of its text.
        std::vector<int> rowMap;
        std::vector<RowLinks> links;  // the spans given, on the rows that now show their cells
    };

    // Rewraps `rows`, stored at `oldCols`, at `newCols`. `cursor` (row -1: none) is followed by
    // its place in the text: a cursor past the end of its line's text stays that far past it.
    // `links` (by old row) follow their cells.
    static Result rewrap(std::vector<std::string>&& rows, int oldCols, int newCols, Point cursor,
                         std::vector<RowLinks>&& links = {});

    // One logical line: its cells (wide characters with their tails) and the combining marks of
    // cells flagged kCombined, by cell index.
    struct Line {
        std::vector<TermCell> cells;
        std::vector<std::pair<int, std::u32string>> combining;
        void clear() {
            cells.clear();
            combining.clear();
        }
    };
    // Appends the text of `row` (see TermRow::contentLength) to `line`.
    static void append(Line& line, const TermRow& row, int cols);
    // Cuts `line` into rows of `cols` cells, appended to `out` (at least one). A wide character
    // that does not fit in a row's last cell starts the next row. `offset` (a cell index in the
    // line, -1: none) comes back as its place in `out`. `cellAt`, when given, gets the place of
    // every cell of the line (column -1: not shown).
    static Point split(const Line& line, int cols, std::vector<TermRow>& out, int offset = -1,
                       std::vector<Point>* cellAt = nullptr);
};
