/*
 * Keeps terminal rows in three forms: a row of cells with a side table of combining marks, a
 * screen buffer that holds rows in a ring scrolled by moving its top index, and a scrollback ring
 * that stores each scrolled-off row as a compact byte string. The string is a three-byte prefix
 * (wrapped flag, then the stored cell count low byte first) followed by runs. Each run is a packed
 * RunHeader of shared style and count, then its glyphs in UTF-8, combined glyphs NUL-terminated.
 * push encodes into a reused slot; popNewest and decode rebuild a row at whatever width is asked
 * for.
 */
#include "sessions/terminal/TerminalGrid.h"

#include <algorithm>
#include <cstring>

namespace {

// Picks the byte count from the code point's size; for example 0xE9 becomes 0xC3 (0xC0 | 3) and
// 0xA9 (0x80 | 0x29).
inline void appendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Has no one-byte branch, so it is only given code points from 0x80 up; encode writes ASCII
// itself. Returns the position just past the bytes written.
inline char* writeUtf8(char* w, uint32_t c) {
    if (c < 0x800) {
        *w++ = char(0xC0 | (c >> 6));
        *w++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *w++ = char(0xE0 | (c >> 12));
        *w++ = char(0x80 | ((c >> 6) & 0x3F));
        *w++ = char(0x80 | (c & 0x3F));
    } else {
        *w++ = char(0xF0 | (c >> 18));
        *w++ = char(0x80 | ((c >> 12) & 0x3F));
        *w++ = char(0x80 | ((c >> 6) & 0x3F));
        *w++ = char(0x80 | (c & 0x3F));
    }
    return w;
}

// Room for a cell's combining marks in the encoding (six code points of four bytes, and a NUL).
constexpr size_t kMaxCombiningBytes = 6 * 4 + 1;

// Decodes one code point we encoded ourselves (always well formed).
inline uint32_t readUtf8(const unsigned char*& p) {
    // The lead byte alone gives the length, which holds because only this file's encoders produce
    // the input; C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    uint32_t c = *p++;
    if (c < 0x80) return c;
    if (c < 0xE0) return ((c & 0x1F) << 6) | (*p++ & 0x3F);
    if (c < 0xF0) {
        uint32_t r = ((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
        p += 2;
        return r;
    }
    uint32_t r = ((c & 0x07) << 18) | ((p[0] & 0x3F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    p += 3;
    return r;
}

// Styles that make an empty cell visible, so usedLength must not trim it.
constexpr uint32_t kVisibleWhenBlank = TermCell::kReverse | TermCell::kUnderlineMask | TermCell::kStrike;

// A cell is content when it has a character, a non-default background, or one of those styles.
inline bool showsSomething(const TermCell& c) {
    return !c.isBlank() || !TermColor::isDefault(c.bg) || (c.chAttrs & kVisibleWhenBlank);
}

#pragma pack(push, 1)
// Packed to 14 bytes so it can be copied to and from any byte offset of an encoded line; the
// 16-bit count caps a run at 0xFFFF stored cells.
struct RunHeader {
    uint32_t attrs;
    uint32_t fg;
    uint32_t bg;
    uint16_t count;  // stored cells (wide tails are implied)
};
#pragma pack(pop)
static_assert(sizeof(RunHeader) == 14);

// Runs drop the protected bit, so cells differing only in protection share a run, and decoded
// cells come back unprotected.
constexpr uint32_t kRunAttrMask = TermCell::kAttrMask & ~TermCell::kProtected;

}  // namespace

// ---- TermRow

void TermRow::clear(uint32_t bg) {
    // With the default background only cells up to extent are reset, relying on cells past extent
    // already being default; a coloured clear fills the whole row and counts all of it as used.
    if (TermColor::isDefault(bg)) {
        std::fill(cells.begin(), cells.begin() + std::min<size_t>(extent, cells.size()), TermCell{});
        extent = 0;
    } else {
        std::fill(cells.begin(), cells.end(), TermCell{0, TermColor::kDefault, bg});
        extent = uint16_t(cells.size());
    }
    combining.reset();
    links.reset();
    wrapped = false;
}

// The range is clamped to the row, and an empty or inverted range does nothing; only a coloured
// fill is passed to touched, so a default fill leaves extent where it was.
void TermRow::clearRange(int from, int to, uint32_t bg) {
    from = std::max(from, 0);
    to = std::min(to, int(cells.size()));
    if (from >= to) return;
    std::fill(cells.begin() + from, cells.begin() + to, TermCell{0, TermColor::kDefault, bg});
    if (!TermColor::isDefault(bg)) touched(to);
}

// Linear search of the side table; null when there is no table or no entry for the column.
const std::u32string* TermRow::combiningAt(int col) const {
    if (!combining) return nullptr;
    for (const auto& [c, chars] : *combining)
        if (c == col) return &chars;
    return nullptr;
}

// The side table is created on first use; an existing entry for the column is replaced, not
// duplicated.
void TermRow::setCombining(int col, std::u32string chars) {
    if (!combining) combining = std::make_unique<std::vector<std::pair<uint16_t, std::u32string>>>();
    for (auto& entry : *combining) {
        if (entry.first == col) {
            entry.second = std::move(chars);
            return;
        }
    }
    combining->emplace_back(uint16_t(col), std::move(chars));
}

// A wide tail adds nothing, since its text comes with the cell before it. A combined cell without
// an entry falls back to its base character, and an empty cell reads as a space.
void TermRow::appendText(int col, std::u32string& out) const {
    const TermCell& cell = cells[size_t(col)];
    if (cell.isTail()) return;
    if (cell.chAttrs & TermCell::kCombined) {
        if (const std::u32string* chars = combiningAt(col)) {
            out += *chars;
            return;
        }
    }
    const uint32_t c = cell.ch();
    out.push_back(c == 0 ? U' ' : char32_t(c));
}

// Starts at extent (clamped to the width) and trims trailing cells that show nothing.
int TermRow::usedLength() const {
    int n = std::min(int(extent), int(cells.size()));
    while (n > 0 && !showsSomething(cells[size_t(n - 1)])) --n;
    return n;
}

// A wrapped row keeps its full width so trailing spaces carried by the wrap survive. In an
// 80-column wrapped row whose last cell is empty, the result is 79.
int TermRow::contentLength(int cols) const {
    cols = std::min(cols, int(cells.size()));
    if (!wrapped || cols < 2) return std::min(usedLength(), cols);
    // A glyph always fills the last cell of a row that wrapped, unless a wide one moved on.
    return cells[size_t(cols - 1)].ch() == 0 ? cols - 1 : cols;
}

// ---- TermScreenBuffer

void TermScreenBuffer::reset(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    top_ = 0;
    ring_.clear();
    ring_.resize(size_t(rows));
    for (TermRow& r : ring_) {
        r.cells.assign(size_t(cols), TermCell{});
        r.extent = 0;
    }
}

// n is reduced modulo the row count, so a negative n rotates the other way: with 24 rows, n = -1
// becomes 23. The zero-row guard avoids a modulo by zero.
void TermScreenBuffer::rotate(int n) {
    if (rows_ == 0) return;
    n %= rows_;
    if (n < 0) n += rows_;
    top_ = (top_ + n) % rows_;
}

// Logical row top + k takes the row that was at top + k + n, so with height 4 and n = 1, rows A B
// C D become B C D A.
void TermScreenBuffer::rotateRegion(int top, int bottom, int n) {
    const int height = bottom - top;
    if (height <= 0) return;
    n %= height;
    if (n < 0) n += height;
    if (n == 0) return;
    // Rotation by cycles over the logical rows: each row's storage moves once, no cell copies.
    int start = 0, moved = 0;
    // Each pass follows one cycle of the permutation. With height 4 and n = 2 there are two
    // cycles, {0, 2} and {1, 3}; moved reaches the height once every row has moved.
    while (moved < height) {
        int cur = start;
        TermRow tmp = std::move(row(top + cur));
        for (;;) {
            int next = cur + n;
            if (next >= height) next -= height;
            if (next == start) break;
            row(top + cur) = std::move(row(top + next));
            cur = next;
            ++moved;
        }
        row(top + cur) = std::move(tmp);
        ++moved;
        ++start;
    }
}

// Rows are taken as given, with top at index 0; their widths are not changed to match cols.
void TermScreenBuffer::adopt(std::vector<TermRow>&& rows, int cols) {
    ring_ = std::move(rows);
    rows_ = int(ring_.size());
    cols_ = cols;
    top_ = 0;
}

// Rows come out in logical order, top first, leaving the buffer with no rows.
std::vector<TermRow> TermScreenBuffer::takeRows() {
    std::vector<TermRow> out;
    out.reserve(size_t(rows_));
    for (int r = 0; r < rows_; ++r) out.push_back(std::move(row(r)));
    ring_.clear();
    rows_ = 0;
    top_ = 0;
    return out;
}

// ---- TermScrollback

TermScrollback::TermScrollback(int limit) : limit_(std::max(limit, 0)) {}

// The newest lines are copied into a fresh, unrotated ring; a limit of 0 keeps none.
void TermScrollback::setLimit(int limit) {
    limit = std::max(limit, 0);
    if (limit == limit_) return;
    // Keep the newest lines, in order.
    const size_t keep = std::min(size_, size_t(limit));
    std::vector<std::string> lines;
    lines.reserve(keep);
    for (size_t i = size_ - keep; i < size_; ++i)
        lines.push_back(std::move(ring_[(head_ + i) % ring_.size()]));
    ring_ = std::move(lines);
    head_ = 0;
    size_ = keep;
    limit_ = limit;
}

void TermScrollback::clear() {
    ring_.clear();
    head_ = 0;
    size_ = 0;
}

// While the ring is still growing and unrotated, a new slot is appended; otherwise the slot after
// the newest line is reused. When full, the oldest line's slot is overwritten and head moves on,
// so with limit 3 and head 0, slot 0 is written and head becomes 1.
void TermScrollback::push(const TermRow& row, int cols) {
    if (limit_ == 0) return;
    std::string* slot;
    if (size_ < size_t(limit_)) {
        if (ring_.size() < size_t(limit_) && head_ == 0) {
            ring_.emplace_back();
            slot = &ring_.back();
        } else {
            slot = &ring_[(head_ + size_) % ring_.size()];
        }
        ++size_;
    } else {
        // Full: the oldest slot is reused, its capacity too.
        slot = &ring_[head_];
        head_ = (head_ + 1) % ring_.size();
    }
    encode(row, cols, *slot);
}

// The newest line's string is freed after decoding. When the ring is unrotated and the popped slot
// was its last one, the vector shrinks, so push's append path still lines up with size.
bool TermScrollback::popNewest(TermRow& into, int cols) {
    if (size_ == 0) return false;
    std::string& line = ring_[(head_ + size_ - 1) % ring_.size()];
    decodeLine(line, into, cols);
    std::string().swap(line);
    --size_;
    if (size_ == 0) head_ = 0;
    if (head_ == 0 && ring_.size() == size_ + 1) ring_.pop_back();
    return true;
}

void TermScrollback::decode(int index, TermRow& into, int cols) const {
    decodeLine(at(size_t(index)), into, cols);
}

bool TermScrollback::isWrapped(int index) const {
    return lineWrapped(at(size_t(index)));
}

// Lines come out oldest first; an unrotated ring is trimmed to size and moved whole, without
// copying each string.
std::vector<std::string> TermScrollback::takeLines() {
    std::vector<std::string> lines;
    if (head_ == 0) {
        ring_.resize(size_);
        lines = std::move(ring_);
    } else {
        lines.reserve(size_);
        for (size_t i = 0; i < size_; ++i) lines.push_back(std::move(ring_[(head_ + i) % ring_.size()]));
    }
    ring_ = {};
    head_ = 0;
    size_ = 0;
    return lines;
}

// Keeps only the newest limit lines and returns how many were dropped: 1200 lines with a limit of
// 1000 drop the first 200 and return 200.
int TermScrollback::adoptLines(std::vector<std::string>&& lines) {
    const size_t drop = lines.size() > size_t(limit_) ? lines.size() - size_t(limit_) : 0;
    if (drop > 0) lines.erase(lines.begin(), lines.begin() + ptrdiff_t(drop));
    ring_ = std::move(lines);
    head_ = 0;
    size_ = ring_.size();
    return int(drop);
}

// An estimate: counts each string object, plus heap buffers only for capacities above 15, which it
// treats as held inline.
size_t TermScrollback::memoryBytes() const {
    size_t total = ring_.capacity() * sizeof(std::string);
    for (const std::string& s : ring_)
        if (s.capacity() > 15) total += s.capacity() + 1;
    return total;
}

void TermScrollback::encode(const TermRow& row, int cols, std::string& out) {
    const int n = row.contentLength(cols);
    const TermCell* cells = row.cells.data();
    // Worst case: a run header per cell and four UTF-8 bytes per code point.
    thread_local std::vector<char> buffer;
    // The three prefix bytes plus a header and four bytes per cell, and room for every combining
    // entry, so the writes below never need a bounds check.
    size_t need = 3 + size_t(n) * (sizeof(RunHeader) + 4);
    if (row.combining) need += row.combining->size() * kMaxCombiningBytes;
    if (buffer.size() < need) buffer.resize(need);
    char* const begin = buffer.data();
    char* w = begin;
    *w++ = row.wrapped ? 1 : 0;
    *w++ = char(n & 0xFF);
    *w++ = char((n >> 8) & 0xFF);
    // Each pass writes one run. Room for the header is left first, and the header is filled in
    // once the count is known.
    int i = 0;
    while (i < n) {
        const uint32_t attrs = cells[i].chAttrs & kRunAttrMask;
        const uint32_t fg = cells[i].fg, bg = cells[i].bg;
        char* header = w;
        w += sizeof(RunHeader);
        uint16_t count = 0;
        const bool combined = attrs & TermCell::kCombined;
        if (!combined) {
            // Most of a scrolled line: narrow ASCII cells in the run's style, a byte each. The
            // mask keeps the style bits and the code point's bits above 0x7F, so a wide tail, a
            // non-ASCII or a differently styled cell stops it and the general loop goes on.
            constexpr uint32_t kAsciiStyle = ~(TermCell::kProtected | 0x7Fu);
            while (i < n && count < 0xFFFF) {
                const TermCell& c = cells[i];
                if ((c.chAttrs & kAsciiStyle) != attrs || c.fg != fg || c.bg != bg) break;
                // A blank cell is stored as a space, so it decodes as a space character rather
                // than an empty cell.
                const char ch = char(c.chAttrs & 0x7Fu);
                *w++ = ch == 0 ? ' ' : ch;
                ++count;
                ++i;
            }
        }
        while (i < n) {
            const TermCell& c = cells[i];
            if (c.isTail()) {  // belongs to the wide cell before it
                ++i;
                continue;
            }
            // A style change or a full count ends the run; the outer loop then starts a new one at
            // this cell.
            if ((c.chAttrs & kRunAttrMask) != attrs || c.fg != fg || c.bg != bg || count == 0xFFFF) break;
            const uint32_t ch = c.ch();
            // Every code point of the glyph is written, then a NUL; zero code points become
            // spaces.
            if (combined) {
                std::u32string text;
                row.appendText(i, text);
                std::string utf8;
                for (char32_t x : text) appendUtf8(utf8, x ? uint32_t(x) : ' ');
                std::memcpy(w, utf8.data(), utf8.size());
                w += utf8.size();
                *w++ = '\0';
            } else if (ch < 0x80) {
                *w++ = ch == 0 ? ' ' : char(ch);
            } else {
                w = writeUtf8(w, ch);
            }
            ++count;
            ++i;
        }
        // Copied with memcpy because the header's offset in the buffer has no alignment.
        RunHeader h{attrs, fg, bg, count};
        std::memcpy(header, &h, sizeof h);
    }
    const size_t size = size_t(w - begin);
    // The slot's old capacity is reused; only a much larger one is given back, and a slot that
    // has to grow gets some room (lines of colour vary in size from one to the next).
    if (out.capacity() > size * 2 + 256) std::string().swap(out);
    if (out.capacity() < size) out.reserve(size + size / 4);
    out.assign(begin, size);
}

// The row is rebuilt at the asked width, with extent set to the full width. Cells past the stored
// content stay blank, and links and combining marks not in the line are dropped.
void TermScrollback::decodeLine(const std::string& line, TermRow& into, int cols) {
    into.cells.assign(size_t(cols), TermCell{});
    into.combining.reset();
    into.links.reset();
    into.wrapped = lineWrapped(line);
    into.extent = uint16_t(cols);
    // Skips the three prefix bytes; the min keeps a shorter string from running past its end.
    const auto* p = reinterpret_cast<const unsigned char*>(line.data()) + std::min<size_t>(line.size(), 3);
    const auto* end = reinterpret_cast<const unsigned char*>(line.data()) + line.size();
    int col = 0;
    while (p < end) {
        RunHeader h;
        std::memcpy(&h, p, sizeof h);
        p += sizeof h;
        const bool combined = h.attrs & TermCell::kCombined;
        const bool wide = h.attrs & TermCell::kWide;
        // Every stored cell is read, even past the width, so p stays at the start of the next run;
        // cells that do not fit are discarded.
        for (uint16_t k = 0; k < h.count; ++k) {
            uint32_t ch;
            std::u32string chars;
            if (combined) {
                while (*p) chars.push_back(char32_t(readUtf8(p)));
                ++p;
                ch = chars.empty() ? ' ' : uint32_t(chars[0]);
            } else {
                ch = readUtf8(p);
            }
            if (col >= cols) continue;
            // A wide glyph whose tail would fall off the right edge becomes an empty cell in the
            // run's background.
            if (wide && col + 1 >= cols) {  // a wide character cut by the right edge
                into.cells[size_t(col)] = TermCell{0, TermColor::kDefault, h.bg};
                ++col;
                continue;
            }
            into.cells[size_t(col)] = TermCell{ch | h.attrs, h.fg, h.bg};
            // The combined flag stays only when the glyph has marks; a lone base character becomes
            // a plain cell.
            if (combined && chars.size() > 1) into.setCombining(col, std::move(chars));
            else if (combined) into.cells[size_t(col)].chAttrs &= ~TermCell::kCombined;
            ++col;
            // The tail cell that the encoder skipped is restored here, in the run's style.
            if (wide) into.cells[size_t(col++)] = TermCell{TermCell::kWideTail | h.attrs, h.fg, h.bg};
        }
    }
}
