/*
 * Maps stable line numbers onto the scroll-back or the screen, applies word and line rules to
 * positions, and keeps a selection as an anchor range plus a loose head. begin sets the anchor
 * from the mode, extend widens the head by the same rule, range puts the two in order, and text
 * reads the cells back. Each read goes through lineRow, which decodes scroll-back rows into a
 * caller's scratch row.
 */
#include "sessions/terminal/TerminalSelection.h"

#include "sessions/terminal/TerminalSurface.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {

bool isWordChar(char32_t c) {
    // A cell holding 0 was never written, so it breaks words like a space. It is tested first
    // because strchr would match the string's terminating zero.
    if (c == 0 || c == ' ') return false;
    // Any character beyond ASCII is part of a word; only ASCII values reach std::isalnum and
    // strchr.
    if (c > 0x7F) return true;
    return std::isalnum(int(c)) || std::strchr("_-./~:@%+#?&=", int(c)) != nullptr;
}

}  // namespace

int64_t TerminalSelection::firstLine() const {
    return s_.linesPushed() - s_.scrollback().size();
}

int64_t TerminalSelection::lastLine() const {
    return s_.linesPushed() + s_.rows();
}

const TermRow* TerminalSelection::lineRow(int64_t line, TermRow& scratch) const {
    if (line >= s_.linesPushed()) {
        const int64_t r = line - s_.linesPushed();
        // Line linesPushed() is screen row 0, so the screen follows the scroll-back; a line at or
        // past the bottom has no row.
        return r < s_.rows() ? &s_.screenRow(int(r)) : nullptr;
    }
    const int64_t index = line - firstLine();
    if (index < 0) return nullptr;
    s_.scrollback().decode(int(index), scratch, s_.columns());
    return &scratch;
}

bool TerminalSelection::lineWrapped(int64_t line) const {
    if (line >= s_.linesPushed()) {
        const int64_t r = line - s_.linesPushed();
        return r < s_.rows() && s_.screenRow(int(r)).wrapped;
    }
    const int64_t index = line - firstLine();
    return index >= 0 && s_.scrollback().isWrapped(int(index));
}

TerminalSelection::Pos TerminalSelection::wordStart(Pos p) const {
    TermRow scratch;
    const TermRow* row = lineRow(p.line, scratch);
    if (!row) return p;
    const int cols = int(row->cells.size());
    int c = std::min(p.col, cols - 1);
    // A position on the right half of a wide character moves to its first cell, which holds the
    // character.
    if (row->cells[size_t(c)].isTail() && c > 0) --c;
    if (!isWordChar(row->cells[size_t(c)].ch())) return {p.line, c};
    while (c > 0) {
        const TermCell& prev = row->cells[size_t(c - 1)];
        // Stepping left over a wide character reads its head, two cells back, and then skips both
        // cells at once.
        const TermCell& prevHead = prev.isTail() && c > 1 ? row->cells[size_t(c - 2)] : prev;
        if (!isWordChar(prevHead.ch())) break;
        c -= prev.isTail() ? 2 : 1;
    }
    return {p.line, std::max(c, 0)};
}

TerminalSelection::Pos TerminalSelection::wordEnd(Pos p) const {
    TermRow scratch;
    const TermRow* row = lineRow(p.line, scratch);
    if (!row) return p;
    const int cols = int(row->cells.size());
    int c = std::min(p.col, cols - 1);
    if (row->cells[size_t(c)].isTail() && c > 0) --c;
    if (!isWordChar(row->cells[size_t(c)].ch()))
        return {p.line, c + ((row->cells[size_t(c)].attrs() & TermCell::kWide) ? 2 : 1)};
    while (c < cols) {
        const TermCell& cell = row->cells[size_t(c)];
        if (cell.isTail()) {
            ++c;
            continue;
        }
        if (!isWordChar(cell.ch())) break;
        ++c;
    }
    return {p.line, c};
}

std::pair<TerminalSelection::Pos, TerminalSelection::Pos> TerminalSelection::lineRange(int64_t line) const {
    // The start walks up while the line above wrapped into this one; the end walks down while this
    // one wraps, stopping at the surface's last line, and always takes the full width.
    Pos from{line, 0};
    while (from.line > firstLine() && lineWrapped(from.line - 1)) --from.line;
    Pos to{line, s_.columns()};
    while (lineWrapped(to.line) && to.line + 1 < lastLine()) ++to.line;
    return {from, to};
}

void TerminalSelection::begin(Pos at, Mode mode) {
    mode_ = mode;
    active_ = true;
    switch (mode) {
    case Mode::Character: anchor_ = anchorEnd_ = head_ = at; break;
    case Mode::Word:
        anchor_ = wordStart(at);
        anchorEnd_ = head_ = wordEnd(at);
        break;
    case Mode::Line: std::tie(anchor_, anchorEnd_) = lineRange(at.line); head_ = anchorEnd_; break;
    }
}

bool TerminalSelection::extend(Pos to) {
    if (mode_ == Mode::Word) {
        // Dragging above the anchor widens to the start of the word under the pointer, below it to
        // that word's end, so the anchor's own word stays selected either way.
        to = to < anchor_ ? wordStart(to) : wordEnd(to);
    } else if (mode_ == Mode::Line) {
        to = to < anchor_ ? lineRange(to.line).first : lineRange(to.line).second;
    }
    const bool changed = !active_ || to != head_;
    active_ = true;
    head_ = to;
    return changed;
}

void TerminalSelection::selectAll() {
    mode_ = Mode::Character;
    anchor_ = anchorEnd_ = {firstLine(), 0};
    head_ = {lastLine() - 1, s_.columns()};
    active_ = true;
}

std::pair<TerminalSelection::Pos, TerminalSelection::Pos> TerminalSelection::range() const {
    // With the head above the anchor, the selection ends at the anchor range's end; otherwise it
    // runs from the anchor's start to the later end. A drag inside the start word therefore keeps
    // the whole word.
    if (head_ < anchor_) return {head_, anchorEnd_};
    return {anchor_, std::max(anchorEnd_, head_)};
}

bool TerminalSelection::hasSelection() const {
    if (!active_) return false;
    const auto [a, b] = range();
    return a < b;
}

QString TerminalSelection::text() const {
    if (!hasSelection()) return {};
    const auto [a, b] = range();
    const int cols = s_.columns();
    std::u32string out;
    TermRow scratch;
    for (int64_t line = std::max(a.line, firstLine()); line <= b.line && line < lastLine(); ++line) {
        const TermRow* row = lineRow(line, scratch);
        if (!row) continue;
        const int from = line == a.line ? a.col : 0;
        const int to = std::min(line == b.line ? b.col : cols, int(row->cells.size()));
        std::u32string text;
        for (int c = from; c < to; ++c) {
            // A blank cell (0 and not a wide tail) becomes a space; every other cell, tails
            // included, goes through appendText.
            if (row->cells[size_t(c)].ch() == 0 && !row->cells[size_t(c)].isTail()) text.push_back(U' ');
            else row->appendText(c, text);
        }
        // A wrapped row read to its last column runs on into the next line, with no line feed, and
        // keeps its trailing spaces, which are part of the wrapped text.
        const bool wraps = row->wrapped && line != b.line && to >= cols;
        if (!wraps) {
            while (!text.empty() && text.back() == U' ') text.pop_back();
        }
        out += text;
        if (line != b.line && !wraps) out.push_back(U'\n');
    }
    return QString::fromUcs4(out.data(), qsizetype(out.size()));
}
