#include "sessions/terminal/TerminalReflow.h"

#include "sessions/terminal/TerminalHyperlinks.h"

#include <algorithm>

namespace {

TermRow& addRow(std::vector<TermRow>& out, int cols) {
    TermRow& row = out.emplace_back();
    row.cells.assign(size_t(cols), TermCell{});
    row.extent = 0;
    return row;
}

const std::u32string* combiningOf(const TerminalReflow::Line& line, int index) {
    for (const auto& [i, chars] : line.combining)
        if (i == index) return &chars;
    return nullptr;
}

}  // namespace

void TerminalReflow::append(Line& line, const TermRow& row, int cols) {
    const int n = row.contentLength(cols);
    const int base = int(line.cells.size());
    line.cells.insert(line.cells.end(), row.cells.begin(), row.cells.begin() + n);
    if (row.combining)
        for (const auto& [col, chars] : *row.combining)
            if (col < n) line.combining.emplace_back(base + col, chars);
}

TerminalReflow::Point TerminalReflow::split(const Line& line, int cols, std::vector<TermRow>& out, int offset,
                                            std::vector<Point>* cellAt) {
    Point at;
    if (cellAt) cellAt->assign(line.cells.size(), Point{});
    int rowIndex = int(out.size());
    TermRow* row = &addRow(out, cols);
    int col = 0;
    const int n = int(line.cells.size());
    auto nextRow = [&](bool wrapped) {
        row->wrapped = wrapped;
        row = &addRow(out, cols);
        ++rowIndex;
        col = 0;
    };
    for (int i = 0; i < n;) {
        TermCell c = line.cells[size_t(i)];
        int width = 1;
        int consumed = 1;
        if (c.isTail()) {
            c = TermCell{0, TermColor::kDefault, c.bg};  // half of a character: nothing to show
        } else if (c.chAttrs & TermCell::kWide) {
            if (i + 1 < n && line.cells[size_t(i + 1)].isTail()) width = consumed = 2;
            else c = TermCell{0, TermColor::kDefault, c.bg};
        }
        if (width == 2 && cols < 2) {
            c = TermCell{0, TermColor::kDefault, c.bg};  // a wide character no row can hold
            width = 1;
        }
        if (col + width > cols) nextRow(true);  // the rest of this row stays empty
        if (offset >= i && offset < i + consumed) at = {rowIndex, col + std::min(offset - i, width - 1)};
        if (cellAt) {
            (*cellAt)[size_t(i)] = {rowIndex, col};
            if (consumed == 2) (*cellAt)[size_t(i + 1)] = {rowIndex, width == 2 ? col + 1 : -1};
        }
        row->cells[size_t(col)] = c;
        if (width == 2) row->cells[size_t(col + 1)] = line.cells[size_t(i + 1)];
        if (c.chAttrs & TermCell::kCombined) {
            if (const std::u32string* chars = combiningOf(line, i)) row->setCombining(col, *chars);
            else row->cells[size_t(col)].chAttrs &= ~TermCell::kCombined;
        }
        col += width;
        i += consumed;
        row->touched(col);
        if (col >= cols && i < n) nextRow(true);
    }
    if (offset >= n) {
        // Past the end of the text (a prompt's trailing blank): as far past it in the new rows.
        const int extra = offset - n;
        if (col >= cols && extra == 0) {
            at = {rowIndex, cols - 1};  // just after a full row: pending wrap, as the emulator keeps it
        } else {
            int x = col + extra;
            while (x >= cols) {
                nextRow(false);
                x -= cols;
            }
            at = {rowIndex, x};
        }
    }
    return at;
}

TerminalReflow::Result TerminalReflow::rewrap(std::vector<std::string>&& rows, int oldCols, int newCols,
                                              Point cursor, std::vector<RowLinks>&& links) {
    Result result;
    size_t nextLinks = 0;  // the first entry of `links` not yet placed
    // The logical line's link spans, by cell index in the line (which may pass 65535).
    struct LineSpan {
        int from, to;
        uint32_t id;
    };
    std::vector<LineSpan> lineSpans;
    std::vector<Point> cellAt;
    const int count = int(rows.size());
    result.rows.reserve(size_t(count) + size_t(count) / 8);
    result.rowMap.resize(size_t(count));
    Line line;
    TermRow scratch;
    std::vector<TermRow> cut;
    std::vector<int> starts;
    for (int i = 0; i < count;) {
        // The logical line: rows i..j, each but the last running on into the next.
        int j = i;
        while (j + 1 < count && TermScrollback::lineWrapped(rows[size_t(j)])) ++j;
        const bool hasCursor = cursor.row >= i && cursor.row <= j;
        if (i == j && !TermScrollback::lineWrapped(rows[size_t(i)]) &&
            TermScrollback::lineCells(rows[size_t(i)]) <= newCols && (!hasCursor || cursor.col < newCols)) {
            // Most lines fit as they are: kept in their stored form, untouched.
            result.rowMap[size_t(i)] = int(result.rows.size());
            if (hasCursor) result.cursor = {int(result.rows.size()), cursor.col};
            if (nextLinks < links.size() && links[nextLinks].row == i) {
                // Links past the new width cover blanks only: cut off with them.
                std::vector<TermLinkSpan>& spans = links[nextLinks++].spans;
                std::erase_if(spans, [newCols](const TermLinkSpan& s) { return s.from >= newCols; });
                for (TermLinkSpan& s : spans) s.to = uint16_t(std::min<int>(s.to, newCols));
                if (!spans.empty()) result.links.push_back({int(result.rows.size()), std::move(spans)});
            }
            result.rows.push_back(std::move(rows[size_t(i)]));
            ++i;
            continue;
        }
        line.clear();
        starts.clear();
        lineSpans.clear();
        int offset = -1;
        for (int k = i; k <= j; ++k) {
            TermScrollback::decodeLine(rows[size_t(k)], scratch, oldCols);
            // The text of the sequence's last row ends there, whatever it ran on into once.
            if (k == j) scratch.wrapped = false;
            const int start = int(line.cells.size());
            starts.push_back(start);
            if (k == cursor.row) offset = start + cursor.col;
            append(line, scratch, oldCols);
            if (nextLinks < links.size() && links[nextLinks].row == k) {
                const int end = int(line.cells.size());
                for (const TermLinkSpan& s : links[nextLinks++].spans) {
                    const int from = start + s.from, to = std::min(start + s.to, end);
                    if (from < to) lineSpans.push_back({from, to, s.id});
                }
            }
        }
        cut.clear();
        const Point at = split(line, newCols, cut, offset, lineSpans.empty() ? nullptr : &cellAt);
        const int base = int(result.rows.size());
        const int last = int(cut.size()) - 1;
        for (int k = i; k <= j; ++k)
            result.rowMap[size_t(k)] = base + std::min(starts[size_t(k - i)] / std::max(newCols, 1), last);
        if (hasCursor) result.cursor = {base + at.row, at.col};
        for (const LineSpan& s : lineSpans) {
            Point prev;
            for (int c = s.from; c < s.to; ++c) {
                const Point p = cellAt[size_t(c)];
                if (p.col < 0) continue;
                // A wide character that left a row's last cell blank: the blank stays in the link,
                // which would otherwise break in two there.
                if (prev.row >= 0 && p.row > prev.row && prev.col + 1 < newCols)
                    TerminalHyperlinks::put(cut[size_t(prev.row)], prev.col + 1, newCols - prev.col - 1, s.id);
                TerminalHyperlinks::put(cut[size_t(p.row)], p.col, 1, s.id);
                prev = p;
            }
        }
        for (size_t r = 0; r < cut.size(); ++r)
            if (cut[r].links) result.links.push_back({base + int(r), std::move(*cut[r].links)});
        for (const TermRow& r : cut) TermScrollback::encode(r, newCols, result.rows.emplace_back());
        i = j + 1;
    }
    return result;
}
