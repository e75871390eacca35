/*
 * Keeps a terminal's primary and alternate screens and its scroll-back in step with libvterm,
 * which parses the stream and reports changes through Impl's static state callbacks. Bytes go from
 * feed through the pre-scanner into Impl::pass, which drops C1 controls and hands the rest to the
 * fast lane or to libvterm; both end in the same cell writers. Each change marks rows in damage_
 * and emits damaged once until takeDamage clears it. Replies go to the child through write, or
 * into a buffer during capture. A width change rewraps the primary screen and scroll-back as one
 * sequence, recording where old lines went.
 */
#include "sessions/terminal/TerminalSurface.h"

#include "sessions/terminal/TerminalFastLane.h"
#include "sessions/terminal/TerminalHyperlinks.h"
#include "sessions/terminal/TerminalInput.h"
#include "sessions/terminal/TerminalPreScanner.h"
#include "sessions/terminal/TerminalReflow.h"

#include <vterm.h>

#include <algorithm>
#include <cstring>

namespace {

// The default flags are tested before the colour's kind, so a default colour packs as
// TermColor::kDefault whatever kind it also has.
uint32_t packColor(const VTermColor& c) {
    if (c.type & (VTERM_COLOR_DEFAULT_FG | VTERM_COLOR_DEFAULT_BG)) return TermColor::kDefault;
    if (VTERM_COLOR_IS_INDEXED(&c)) return TermColor::indexed(c.indexed.idx);
    return TermColor::rgb(c.rgb.red, c.rgb.green, c.rgb.blue);
}

QByteArray colorReply(int code, const QByteArray& index, uint32_t rgb) {
    // Each 8-bit channel is widened to 16 bits by multiplying by 0x101 and printed as four hex
    // digits: 0xCD becomes cdcd, 0x0D becomes 0d0d, 0 becomes 0000.
    auto hex = [](uint32_t v) { return QByteArray::number(v * 0x101, 16).rightJustified(4, '0'); };
    // The reply repeats the asked code, plus the palette index for code 4, and ends with ST (ESC
    // backslash).
    QByteArray out = "\x1b]" + QByteArray::number(code) + ';';
    if (!index.isEmpty()) out += index + ';';
    out += "rgb:" + hex((rgb >> 16) & 0xFF) + '/' + hex((rgb >> 8) & 0xFF) + '/' + hex(rgb & 0xFF) + "\x1b\\";
    return out;
}

}  // namespace

// Receives libvterm's callbacks through the user pointer, the pre-scanner's bytes as its Sink and
// the fast lane's writes as its Target. It owns the pen and the pending-wrap state that every
// glyph writer reads and updates.
struct TerminalSurface::Impl final : TerminalPreScanner::Sink, TerminalFastLane::Target {
    TerminalSurface* q;
    VTerm* vt = nullptr;
    VTermState* state = nullptr;

    // The pen for new glyphs and erased cells.
    TermPen pen;

    // The last glyph filled the row's last cell: a glyph at column 0 of the next row right
    // after it means the line wrapped (libvterm 0.1.4 does not say so). With one cell left, only
    // a wide glyph wraps (it does not fit there).
    int wrapRow = -1;
    // The cursor position at which the pending wrap still holds; movecursor drops the wrap once
    // the cursor goes anywhere else.
    int wrapCol = -1;
    bool wrapWideOnly = false;

    // While set, output() appends libvterm's replies to `captured` instead of sending them;
    // capture() saves and restores both fields, so captures may nest.
    bool capturing = false;
    QByteArray captured;

    // What libvterm 0.1.4 lacks, found on the way in.
    TerminalPreScanner scanner;
    TerminalHyperlinks links;
    // Most text, colours and cursor moves go around libvterm's parser.
    TerminalFastLane lane{*this};

    // Zero until resize gives a pixel size; a pixel-size report is answered only when it is
    // positive.
    int pixelWidth = 0;
    int pixelHeight = 0;

    explicit Impl(TerminalSurface* surface) : q(surface) {}

    void clearCells(TermRow& row, int from, int to) {
        row.clearRange(from, to, pen.bg);
    }

    // Static so they fit libvterm's C callback tables; each casts the user pointer back to Impl.
    static int putglyph(VTermGlyphInfo* info, VTermPos pos, void* user);
    int putComplexGlyph(VTermGlyphInfo* info, TermRow& row, int col);
    static int movecursor(VTermPos pos, VTermPos oldpos, int visible, void* user);
    static int scrollrect(VTermRect rect, int downward, int rightward, void* user);
    static int moverect(VTermRect dest, VTermRect src, void* user);
    static int erase(VTermRect rect, int selective, void* user);
    static int initpen(void* user);
    static int setpenattr(VTermAttr attr, VTermValue* val, void* user);
    static int settermprop(VTermProp prop, VTermValue* val, void* user);
    static int bell(void* user);
    static int resize(int rows, int cols, VTermPos* delta, void* user);
    static int osc(const char* command, size_t cmdlen, void* user);
    static int csi(const char* leader, const long args[], int argcount, const char* intermed, char command,
                   void* user);
    static void output(const char* s, size_t len, void* user);

    // Fits one buffer to a new size without rewrapping: always for the alternate screen, and for
    // the primary one when only the height changes.
    void resizeBuffer(TermScreenBuffer& buf, int newRows, int newCols, bool active, int cursorRow,
                      VTermPos* delta);
    void reflowPrimary(int newRows, int newCols, bool active, VTermPos cursor, VTermPos* delta);

    // The scanner's findings, in stream order.
    void pass(const char* data, size_t size) override {
        // C1 controls sent as UTF-8 (U+0080-U+009F) are dropped: libvterm would print them as
        // glyphs of width -1, moving its cursor off the screen's left edge.
        const char* const end = data + size;
        // `from` is where the next run of kept bytes begins.
        const char* from = data;
        for (const char* p = data; p < end; ++p) {
            p = static_cast<const char*>(std::memchr(p, 0xC2, size_t(end - p)));
            if (!p) break;
            // U+0080-U+009F encode as 0xC2 followed by 0x80-0x9F. Masking with 0xE0 keeps the
            // second byte's top three bits, so 0x85 is dropped and 0xA0 (no-break space) is kept.
            // A 0xC2 that ends the chunk is passed on as is.
            if (p + 1 < end && (uint8_t(p[1]) & 0xE0) == 0x80) {
                forward(from, p);
                // The bytes before the pair go on; `from` skips both bytes, and the loop's ++p
                // then steps past the second one.
                from = ++p + 1;
            }
        }
        forward(from, end);
    }
    void forward(const char* from, const char* to) {
        // Empty runs, as between two C1 controls back to back or before one at the start, are
        // skipped.
        if (to <= from) return;
        if (TerminalFastLane::enabled()) {
            lane.write(from, size_t(to - from));
        } else {
            lane.sync();
            handOff(from, size_t(to - from));
        }
    }

    // ---- The fast lane's target
    int laneRows() const override { return q->rows_; }
    int laneColumns() const override { return q->cols_; }
    void vtermCursor(int& row, int& col) override {
        VTermPos pos;
        vterm_state_get_cursorpos(state, &pos);
        row = pos.row;
        col = pos.col;
    }
    void handOff(const char* data, size_t size) override {
        // libvterm decodes a run of text into a stack array as long as the run: large input is
        // given in slices, never cutting a UTF-8 character (it keeps a sequence cut between them).
        constexpr size_t kSlice = 64 * 1024;
        while (size > kSlice) {
            size_t cut = kSlice;
            while (cut > kSlice - 4 && (uint8_t(data[cut]) & 0xC0) == 0x80) --cut;
            vterm_input_write(vt, data, cut);
            data += cut;
            size -= cut;
        }
        vterm_input_write(vt, data, size);
    }
    void putAscii(int row, int col, const char* text, int count) override;
    void putRun(int row, int col, const uint32_t* chars, const uint8_t* widths, int count) override;
    // Builds the glyph info libvterm would give, so the lane's wide, marked or protected glyphs
    // take putglyph's path.
    void putGlyph(const uint32_t* chars, int width, int row, int col, bool protectedCell) override {
        VTermGlyphInfo info{};
        info.chars = chars;
        info.width = width;
        info.protected_cell = protectedCell;
        putglyph(&info, VTermPos{row, col}, this);
    }
    // Passes the current visibility, so a move from the lane never changes it.
    void cursorMoved(int row, int col, int oldRow, int oldCol) override {
        movecursor(VTermPos{row, col}, VTermPos{oldRow, oldCol}, q->cursorVisible_, this);
    }
    // A full-width scroll up by one line, through scrollrect, so scroll-back pushes, link retiring
    // and damage match libvterm's own scrolls.
    void scrollUp(int top, int bottom) override {
        scrollrect(VTermRect{top, bottom, 0, q->cols_}, 1, 0, this);
    }
    // rightward -1 moves the cells from `col` one place right (the last one falls off) and leaves
    // a blank at `col`, via vterm_scroll_rect.
    void insertBlank(int row, int col) override {
        scrollrect(VTermRect{row, row + 1, col, q->cols_}, 0, -1, this);
    }
    void eraseInRow(int row, int from, int to) override {
        erase(VTermRect{row, row + 1, from, to}, 0, this);
    }
    TermPen& lanePen() override { return pen; }
    void faint() override { pen.attrs |= TermCell::kDim; }
    void synchronizedUpdate(bool on) override { q->setSynchronizedUpdate(on); }
    void synchronizedUpdateQueried() override {
        // A DECRPM reply for mode 2026: 1 when set, 2 when reset.
        const QByteArray reply = q->synchronizedUpdate_ ? "\x1b[?2026;1$y" : "\x1b[?2026;2$y";
        q->write(reply.constData(), size_t(reply.size()));
    }
    void fullReset() override { q->fullReset(); }
};

// ---- libvterm callbacks

int TerminalSurface::Impl::putglyph(VTermGlyphInfo* info, VTermPos pos, void* user) {
    Impl* d = static_cast<Impl*>(user);
    TerminalSurface* q = d->q;
    const int cols = q->cols_;
    const int col = pos.col;
    // The lane is told before the bounds check, so it also hears of glyphs that are then ignored.
    d->lane.noteGlyph(info->chars, info->width, pos.row, pos.col);
    // The unsigned compare rejects negative positions too, such as libvterm's cursor left of the
    // screen.
    if (unsigned(col) >= unsigned(cols) || unsigned(pos.row) >= unsigned(q->rows_)) return 1;
    TermScreenBuffer& buf = *q->screen_;
    // With 80 columns, a narrow glyph at column 79 sets wrapRow. The next glyph at column 0 of the
    // row below then marks that row wrapped. After a glyph at 78 only a wide glyph counts, because
    // that is the only case that wraps.
    if (col == 0 && d->wrapRow >= 0 && d->wrapRow == pos.row - 1 && (!d->wrapWideOnly || info->width == 2))
        buf.row(d->wrapRow).wrapped = true;

    TermRow& row = buf.row(pos.row);
    TermCell* cells = row.cells.data();
    const uint32_t ch = info->chars[0];
    int width = 1;
    // The fast path needs one narrow, unmarked, unprotected character below kWideTail, written
    // over a cell that is no part of a wide character (head and tail both carry kWide).
    if (info->width == 1 && !info->chars[1] && !info->protected_cell && ch < TermCell::kWideTail &&
        !(cells[col].chAttrs & TermCell::kWide)) {
        // The common case: one narrow character over a narrow cell.
        cells[col] = TermCell{ch | d->pen.attrs, d->pen.fg, d->pen.bg};
    } else {
        width = d->putComplexGlyph(info, row, col);
    }
    row.touched(col + width);
    if (d->links.active() || row.links) [[unlikely]]
        TerminalHyperlinks::put(row, col, std::min(width, cols - col), d->links.active());
    q->markDirty(pos.row, kRepaint | kContentChanged);
    // With 80 columns, a glyph filling column 79 leaves the wrap pending there (wrapWideOnly
    // false, wrapCol 79). A narrow glyph at 78 moves the cursor to 79, where only a wide glyph
    // wraps (wrapWideOnly true, wrapCol 79).
    if (col + width >= cols - 1) {
        // The cursor stays on a glyph that fills the row (the wrap is pending), or moves to
        // the last cell.
        d->wrapRow = pos.row;
        d->wrapWideOnly = col + width < cols;
        d->wrapCol = d->wrapWideOnly ? cols - 1 : col;
    } else {
        d->wrapRow = -1;
    }
    return 1;
}

// `count` narrow ASCII glyphs in a row, as many putglyph calls would put them (none reaches the
// last column, so no wrap is pending after them).
void TerminalSurface::Impl::putAscii(int r, int col, const char* text, int count) {
    const int cols = q->cols_;
    TermScreenBuffer& buf = *q->screen_;
    // Only narrow glyphs come here, so a row left with one free cell never counts as wrapped.
    if (col == 0 && wrapRow >= 0 && wrapRow == r - 1 && !wrapWideOnly) buf.row(wrapRow).wrapped = true;
    TermRow& row = buf.row(r);
    TermCell* cells = row.cells.data();
    const uint32_t attrs = pen.attrs, fg = pen.fg, bg = pen.bg;
    for (int k = 0; k < count; ++k) {
        TermCell& cell = cells[col + k];
        // Writing over either half of a wide character takes the slow path, which blanks the other
        // half.
        if (cell.chAttrs & TermCell::kWide) [[unlikely]] {
            // Half of a wide character: the other half goes blank, as for any narrow glyph.
            const uint32_t ch[2] = {uint8_t(text[k]), 0};
            VTermGlyphInfo info{};
            info.chars = ch;
            info.width = 1;
            putComplexGlyph(&info, row, col + k);
            continue;
        }
        cell = TermCell{uint8_t(text[k]) | attrs, fg, bg};
    }
    row.touched(col + count);
    if (links.active() || row.links) [[unlikely]]
        TerminalHyperlinks::put(row, col, count, links.active());
    q->markDirty(r, kRepaint | kContentChanged);
    if (col + count >= cols - 1) {
        wrapRow = r;
        wrapWideOnly = col + count < cols;
        // wrapCol is where the cursor ends up: on the last cell when the run stopped just before
        // it, or on the run's last glyph when the run filled the row.
        wrapCol = wrapWideOnly ? cols - 1 : col + count - 1;
    } else {
        wrapRow = -1;
    }
}

// Glyphs without marks, narrow or wide, as putglyph would put them one by one.
void TerminalSurface::Impl::putRun(int r, int col, const uint32_t* chars, const uint8_t* widths, int count) {
    const int cols = q->cols_;
    TermScreenBuffer& buf = *q->screen_;
    if (col == 0 && wrapRow >= 0 && wrapRow == r - 1 && (!wrapWideOnly || widths[0] == 2))
        buf.row(wrapRow).wrapped = true;
    TermRow& row = buf.row(r);
    TermCell* cells = row.cells.data();
    const uint32_t attrs = pen.attrs, fg = pen.fg, bg = pen.bg;
    int c = col;
    for (int k = 0; k < count; ++k) {
        // A narrow glyph over a cell with no part in a wide character is stored directly; wide
        // glyphs, and writes over either half of one, go through putComplexGlyph.
        if (widths[k] == 1 && !(cells[c].chAttrs & TermCell::kWide)) {
            cells[c] = TermCell{chars[k] | attrs, fg, bg};
        } else {
            const uint32_t ch[2] = {chars[k], 0};
            VTermGlyphInfo info{};
            info.chars = ch;
            info.width = widths[k];
            putComplexGlyph(&info, row, c);
        }
        c += widths[k];
    }
    row.touched(c);
    if (links.active() || row.links) [[unlikely]]
        TerminalHyperlinks::put(row, col, c - col, links.active());
    q->markDirty(r, kRepaint | kContentChanged);
    // The column of the run's last glyph: with a wide last glyph on 78-79 of 80 columns, c is 80,
    // the wrap is pending and wrapCol is 78.
    const int lastCol = c - widths[count - 1];
    if (c >= cols - 1) {
        wrapRow = r;
        wrapWideOnly = c < cols;
        wrapCol = wrapWideOnly ? cols - 1 : lastCol;
    } else {
        wrapRow = -1;
    }
}

// Wide characters, combining marks, protected cells and overwriting half of a wide character.
int TerminalSurface::Impl::putComplexGlyph(VTermGlyphInfo* info, TermRow& row, int col) {
    const int cols = q->cols_;
    TermCell* cells = row.cells.data();
    const int width = info->width == 2 ? 2 : 1;
    TermCell& cell = cells[col];
    // Half of a wide character overwritten: the other half becomes blank.
    if (cell.isTail()) {
        if (col > 0) cells[col - 1] = TermCell{0, TermColor::kDefault, cells[col - 1].bg};
    } else if ((cell.chAttrs & TermCell::kWide) && width == 1 && col + 1 < cols) {
        cells[col + 1] = TermCell{0, TermColor::kDefault, cells[col + 1].bg};
    }

    uint32_t attrs = pen.attrs;
    if (info->protected_cell) attrs |= TermCell::kProtected;
    uint32_t ch = info->chars[0];
    // Code points at or above kWideTail cannot be stored in a cell's character bits and become
    // U+FFFD.
    if (ch >= TermCell::kWideTail) ch = 0xFFFD;
    // A base with marks keeps all its code points, up to VTERM_MAX_CHARS_PER_CELL, in the row's
    // combining list; any past U+10FFFF become U+FFFD.
    if (info->chars[1]) {
        std::u32string chars;
        for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && info->chars[k]; ++k)
            chars.push_back(info->chars[k] > 0x10FFFF ? U'\uFFFD' : char32_t(info->chars[k]));
        row.setCombining(col, std::move(chars));
        attrs |= TermCell::kCombined;
    }
    if (width == 2) attrs |= TermCell::kWide;
    cell = TermCell{ch | attrs, pen.fg, pen.bg};
    // On the last column a wide glyph keeps kWide but gets no tail cell.
    if (width == 2 && col + 1 < cols) {
        TermCell& tail = cells[col + 1];
        // When the tail cell held the head of another wide character, that character's own tail,
        // at col + 2, is blanked.
        if ((tail.chAttrs & TermCell::kWide) && !tail.isTail() && col + 2 < cols)
            cells[col + 2] = TermCell{0, TermColor::kDefault, cells[col + 2].bg};
        tail = TermCell{TermCell::kWideTail | attrs, pen.fg, pen.bg};
    }
    return width;
}

int TerminalSurface::Impl::movecursor(VTermPos pos, VTermPos oldpos, int visible, void* user) {
    Impl* d = static_cast<Impl*>(user);
    TerminalSurface* q = d->q;
    q->cursorRow_ = pos.row;
    q->cursorCol_ = pos.col;
    q->cursorVisible_ = visible;
    // libvterm's positions can lie off the screen; only rows on it are marked.
    if (oldpos.row >= 0 && oldpos.row < q->rows_) q->markDirty(oldpos.row, kRepaint);
    if (pos.row >= 0 && pos.row < q->rows_) q->markDirty(pos.row, kRepaint);
    // A pending wrap lasts only while the cursor stays where the glyph left it. A carriage return
    // moves it to column 0 of the same row, so the next row is not a continuation.
    if (d->wrapRow >= 0 && !(pos.row == d->wrapRow && pos.col == d->wrapCol)) d->wrapRow = -1;
    return 1;
}

int TerminalSurface::Impl::scrollrect(VTermRect rect, int downward, int rightward, void* user) {
    Impl* d = static_cast<Impl*>(user);
    TerminalSurface* q = d->q;
    const int rows = q->rows_, cols = q->cols_;
    // libvterm's cursor can end up left of the screen (a C1 control sent as UTF-8 is a glyph of
    // width -1 to it); nothing outside the screen is touched.
    rect.start_row = std::max(rect.start_row, 0);
    rect.start_col = std::max(rect.start_col, 0);
    rect.end_row = std::min(rect.end_row, rows);
    rect.end_col = std::min(rect.end_col, cols);
    if (rect.end_row <= rect.start_row || rect.end_col <= rect.start_col) return 1;
    // Partial-width or sideways scrolls go to libvterm's helper, which calls back moverect and
    // erase; only full-width vertical scrolls are done here by rotating rows.
    if (rightward != 0 || rect.start_col != 0 || rect.end_col != cols) {
        vterm_scroll_rect(rect, downward, rightward, &Impl::moverect, &Impl::erase, user);
        return 1;
    }
    const int top = rect.start_row, bottom = rect.end_row, height = bottom - top;
    if (height <= 0 || downward == 0) return 1;
    TermScreenBuffer& buf = *q->screen_;
    // A count beyond the region's height is clamped: scrolling a 5-row region by 9 clears all 5
    // rows.
    const int n = std::clamp(downward, -height, height);
    if (n > 0) {
        // Lines leaving the top of a region that starts at the top go to the scroll-back.
        if (top == 0 && q->screen_ == &q->primary_) {
            for (int k = 0; k < n; ++k) {
                TermRow& leaving = buf.row(k);
                if (leaving.links) d->links.retire(q->linesPushed_ + k, leaving, q->scrollback_.limit());
                q->scrollback_.push(leaving, cols);
            }
            q->linesPushed_ += n;
        }
        if (top == 0 && bottom == rows) buf.rotate(n);
        else buf.rotateRegion(top, bottom, n);
        // The rows rotated in at the bottom still hold old content; they are cleared with the
        // pen's background.
        for (int r = bottom - n; r < bottom; ++r) buf.row(r).clear(d->pen.bg);
        for (int r = bottom - n; r < bottom; ++r) q->damage_[size_t(r)] |= kContentChanged;
    } else {
        if (top == 0 && bottom == rows) buf.rotate(n);
        else buf.rotateRegion(top, bottom, n);
        for (int r = top; r < top - n; ++r) buf.row(r).clear(d->pen.bg);
        for (int r = top; r < top - n; ++r) q->damage_[size_t(r)] |= kContentChanged;
    }
    if (top == 0 && bottom == rows) {
        // A flood scrolls the whole screen a line at a time: once every row is to be repainted,
        // it stays so until the view takes the damage.
        if (!q->allRepaint_) {
            q->markAllDirty(kRepaint);
            q->allRepaint_ = true;
        }
        // scrolled_ adds up the lines scrolled since the last takeDamage, positive when text moves
        // up.
        q->scrolled_ += n;
    } else {
        for (int r = top; r < bottom; ++r) q->markDirty(r, kRepaint);
    }
    // The pending-wrap row moves with its text and is dropped once it leaves the region: a wrap at
    // row 10 after scrolling up by one stays pending at row 9.
    if (d->wrapRow >= top && d->wrapRow < bottom) {
        d->wrapRow -= n;
        if (d->wrapRow < top || d->wrapRow >= bottom) d->wrapRow = -1;
    }
    return 1;
}

int TerminalSurface::Impl::moverect(VTermRect dest, VTermRect src, void* user) {
    Impl* d = static_cast<Impl*>(user);
    TerminalSurface* q = d->q;
    // A rectangle reaching outside the screen's columns, or above it, is ignored whole.
    if (src.start_col < 0 || dest.start_col < 0 || src.start_row < 0 || dest.start_row < 0 ||
        src.end_col > q->cols_ || dest.end_col > q->cols_)
        return 1;
    const int width = src.end_col - src.start_col;
    const int height = src.end_row - src.start_row;
    if (width <= 0 || height <= 0) return 1;
    // Rows in an order that never reads a row already written.
    const bool upward = dest.start_row <= src.start_row;
    for (int k = 0; k < height; ++k) {
        const int i = upward ? k : height - 1 - k;
        const int sr = src.start_row + i, dr = dest.start_row + i;
        if (sr >= q->rows_ || dr >= q->rows_) continue;
        TermRow& from = q->screen_->row(sr);
        TermRow& to = q->screen_->row(dr);
        if (&from == &to) {
            // Source and destination spans within one row may overlap, hence memmove.
            std::memmove(to.cells.data() + dest.start_col, from.cells.data() + src.start_col,
                         size_t(width) * sizeof(TermCell));
        } else {
            std::memcpy(to.cells.data() + dest.start_col, from.cells.data() + src.start_col,
                        size_t(width) * sizeof(TermCell));
            // Combining marks are keyed by column, so those inside the source span are set again
            // at the shifted column.
            if (from.combining) {
                for (const auto& [col, chars] : *from.combining)
                    if (col >= src.start_col && col < src.end_col)
                        to.setCombining(col - src.start_col + dest.start_col, chars);
            }
        }
        if (from.links || to.links) TerminalHyperlinks::move(from, src.start_col, to, dest.start_col, width);
        to.touched(dest.end_col);
        q->markDirty(dr, kRepaint | kContentChanged);
    }
    return 1;
}

int TerminalSurface::Impl::erase(VTermRect rect, int selective, void* user) {
    Impl* d = static_cast<Impl*>(user);
    TerminalSurface* q = d->q;
    const int cols = q->cols_;
    // Columns are clamped to the screen, so a negative start from libvterm becomes 0.
    rect.start_col = std::clamp(rect.start_col, 0, cols);
    const int endRow = std::min(rect.end_row, q->rows_);
    const int endCol = std::min(rect.end_col, cols);
    for (int r = std::max(rect.start_row, 0); r < endRow; ++r) {
        TermRow& row = q->screen_->row(r);
        TermCell* cells = row.cells.data();
        // A whole-row, non-selective erase clears the row in one step.
        if (rect.start_col == 0 && endCol == cols && !selective) {
            row.clear(d->pen.bg);
        } else {
            for (int c = rect.start_col; c < endCol; ++c) {
                // A selective erase leaves protected cells as they are.
                if (selective && (cells[c].chAttrs & TermCell::kProtected)) continue;
                cells[c] = TermCell{0, TermColor::kDefault, d->pen.bg};
            }
            if (!TermColor::isDefault(d->pen.bg)) row.touched(endCol);
            if (row.links && !selective) TerminalHyperlinks::clip(row, rect.start_col, endCol);
            // Never leave half of a wide character behind.
            if (rect.start_col > 0 && rect.start_col < cols && cells[rect.start_col - 1].attrs() & TermCell::kWide &&
                !cells[rect.start_col - 1].isTail())
                cells[rect.start_col - 1] = TermCell{0, TermColor::kDefault, cells[rect.start_col - 1].bg};
            // A tail just after the erased span has lost its head and is blanked too.
            if (endCol < cols && cells[endCol].isTail()) cells[endCol] = TermCell{0, TermColor::kDefault, cells[endCol].bg};
            // An erase that reaches the last column ends the row's soft wrap: with 80 columns,
            // erasing from 40 to the end clears `wrapped`.
            if (endCol >= cols) row.wrapped = false;
        }
        q->markDirty(r, kRepaint | kContentChanged);
    }
    return 1;
}

int TerminalSurface::Impl::initpen(void* user) {
    Impl* d = static_cast<Impl*>(user);
    d->pen.attrs = 0;
    d->pen.fg = TermColor::kDefault;
    d->pen.bg = TermColor::kDefault;
    return 1;
}

int TerminalSurface::Impl::setpenattr(VTermAttr attr, VTermValue* val, void* user) {
    Impl* d = static_cast<Impl*>(user);
    auto setFlag = [d](uint32_t flag, bool on) {
        if (on) d->pen.attrs |= flag;
        else d->pen.attrs &= ~flag;
    };
    switch (attr) {
    case VTERM_ATTR_BOLD:
        setFlag(TermCell::kBold, val->boolean);
        // SGR 22 and SGR 0 end faint text too; SGR 2 itself is found by the stream scanner.
        if (!val->boolean) d->pen.attrs &= ~TermCell::kDim;
        break;
    case VTERM_ATTR_UNDERLINE:
        // The underline style (0-3) goes into its bit field, clamped: 5 becomes 3.
        d->pen.attrs = (d->pen.attrs & ~TermCell::kUnderlineMask) |
                      ((uint32_t(std::clamp(val->number, 0, 3)) << TermCell::kUnderlineShift) & TermCell::kUnderlineMask);
        break;
    case VTERM_ATTR_ITALIC: setFlag(TermCell::kItalic, val->boolean); break;
    case VTERM_ATTR_BLINK: setFlag(TermCell::kBlink, val->boolean); break;
    case VTERM_ATTR_REVERSE: setFlag(TermCell::kReverse, val->boolean); break;
    case VTERM_ATTR_STRIKE: setFlag(TermCell::kStrike, val->boolean); break;
    case VTERM_ATTR_FOREGROUND: d->pen.fg = packColor(val->color); break;
    case VTERM_ATTR_BACKGROUND: d->pen.bg = packColor(val->color); break;
    default: break;
    }
    return 1;
}

int TerminalSurface::Impl::settermprop(VTermProp prop, VTermValue* val, void* user) {
    Impl* d = static_cast<Impl*>(user);
    TerminalSurface* q = d->q;
    switch (prop) {
    case VTERM_PROP_CURSORVISIBLE:
        q->cursorVisible_ = val->boolean;
        if (q->cursorRow_ < q->rows_) q->markDirty(q->cursorRow_, kRepaint);
        break;
    case VTERM_PROP_CURSORBLINK: q->cursorBlink_ = val->boolean; break;
    case VTERM_PROP_ALTSCREEN: {
        TermScreenBuffer* next = val->boolean ? &q->alt_ : &q->primary_;
        // Switching screens repaints every row and drops a pending wrap, which belonged to the
        // other buffer.
        if (next != q->screen_) {
            q->screen_ = next;
            d->wrapRow = -1;
            q->markAllDirty(kRepaint | kContentChanged);
        }
        break;
    }
    case VTERM_PROP_TITLE:
        q->title_ = QString::fromUtf8(val->string ? val->string : "");
        emit q->titleChanged(q->title_);
        break;
    case VTERM_PROP_REVERSE:
        q->reverseVideo_ = val->boolean;
        q->markAllDirty(kRepaint);
        break;
    case VTERM_PROP_CURSORSHAPE:
        // Any shape other than underline or left bar shows as a block.
        q->cursorShape_ = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE ? CursorShape::Underline
                          : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::Bar
                                                                            : CursorShape::Block;
        if (q->cursorRow_ < q->rows_) q->markDirty(q->cursorRow_, kRepaint);
        break;
    case VTERM_PROP_MOUSE:
        // Any mouse mode other than click, drag or move turns tracking off.
        q->mouseTracking_ = val->number == VTERM_PROP_MOUSE_CLICK  ? MouseTracking::Normal
                            : val->number == VTERM_PROP_MOUSE_DRAG ? MouseTracking::ButtonEvent
                            : val->number == VTERM_PROP_MOUSE_MOVE ? MouseTracking::AnyEvent
                                                                   : MouseTracking::Off;
        break;
    default: break;
    }
    return 1;
}

int TerminalSurface::Impl::bell(void* user) {
    emit static_cast<Impl*>(user)->q->bell();
    return 1;
}

int TerminalSurface::Impl::resize(int rows, int cols, VTermPos* delta, void* user) {
    Impl* d = static_cast<Impl*>(user);
    TerminalSurface* q = d->q;
    d->lane.resized();
    VTermPos cursor;
    vterm_state_get_cursorpos(d->state, &cursor);
    const bool altActive = q->screen_ == &q->alt_;
    VTermPos ignored{0, 0};
    // reflowMap_ is emptied first; only a width change fills it again, through reflowPrimary.
    q->reflowMap_.clear();
    // The buffer not shown gets a dummy delta, so libvterm's cursor follows only the active
    // screen.
    if (cols != q->cols_) d->reflowPrimary(rows, cols, !altActive, cursor, altActive ? &ignored : delta);
    else d->resizeBuffer(q->primary_, rows, cols, !altActive, cursor.row, altActive ? &ignored : delta);
    d->resizeBuffer(q->alt_, rows, cols, false, altActive ? cursor.row : rows - 1, altActive ? delta : &ignored);
    q->rows_ = rows;
    q->cols_ = cols;
    q->damage_.assign(size_t(rows), kRepaint | kContentChanged);
    d->wrapRow = -1;
    // damaged() is emitted only when no damage is pending, so a view that has not yet taken it
    // gets one signal.
    if (!q->damagePending_) {
        q->damagePending_ = true;
        emit q->damaged();
    }
    return 1;
}

void TerminalSurface::Impl::resizeBuffer(TermScreenBuffer& buf, int newRows, int newCols, bool active, int cursorRow,
                                         VTermPos* delta) {
    const int oldRows = buf.rows(), oldCols = buf.cols();
    std::vector<TermRow> rows = buf.takeRows();
    const bool primary = &buf == &q->primary_;

    if (newRows < oldRows) {
        // Blank rows below the cursor go first; then rows leave the top into the scroll-back.
        int firstBlank = oldRows;
        // Trailing blank rows, other than the cursor's, go before any row leaves the top. With 24
        // rows holding text in 0-9 and the cursor on row 10, shrinking to 20 drops four blank rows
        // and pushes none.
        while (firstBlank > newRows && firstBlank - 1 != cursorRow && rows[size_t(firstBlank - 1)].usedLength() == 0)
            --firstBlank;
        const int leaving = std::max(0, firstBlank - newRows);
        if (primary) {
            for (int k = 0; k < leaving; ++k) {
                if (rows[size_t(k)].links)
                    links.retire(q->linesPushed_ + k, rows[size_t(k)], q->scrollback_.limit());
                // Rows enter the scroll-back at their old width.
                q->scrollback_.push(rows[size_t(k)], oldCols);
            }
            q->linesPushed_ += leaving;
        }
        rows.erase(rows.begin(), rows.begin() + leaving);
        rows.resize(size_t(newRows));
        // Every row that left the top moves libvterm's cursor up one.
        delta->row -= leaving;
    }

    for (TermRow& row : rows) {
        if (newCols < oldCols) {
            // Narrowing cuts a wide character whose head lands on the new last column: the head is
            // blanked, and the tail goes with the resize.
            if (row.cells[size_t(newCols - 1)].attrs() & TermCell::kWide && !row.cells[size_t(newCols - 1)].isTail())
                row.cells[size_t(newCols - 1)] = TermCell{0, TermColor::kDefault, row.cells[size_t(newCols - 1)].bg};
            if (row.combining) {
                auto& list = *row.combining;
                list.erase(std::remove_if(list.begin(), list.end(), [newCols](const auto& e) { return e.first >= newCols; }),
                           list.end());
            }
        }
        row.cells.resize(size_t(newCols), TermCell{});
        row.extent = uint16_t(std::min<int>(row.extent, newCols));
    }

    if (newRows > oldRows) {
        int added = newRows - oldRows;
        std::vector<TermRow> top;
        // Growing the shown primary screen pulls the newest scroll-back lines back on top. Each
        // one lowers linesPushed_ by one and moves the cursor down a row.
        if (active && primary) {
            // Lines come back from the scroll-back, as far as it has them.
            while (added > 0 && q->scrollback_.size() > 0) {
                TermRow row;
                q->scrollback_.popNewest(row, newCols);
                // The row keeps the line number it had in the scroll-back, linesPushed_ - 1 before
                // the decrement.
                links.restore(q->linesPushed_ - 1, row);
                top.push_back(std::move(row));
                --q->linesPushed_;
                --added;
                ++delta->row;
            }
        }
        std::vector<TermRow> merged;
        merged.reserve(size_t(newRows));
        // `top` holds the newest line first, so it is reversed to put the oldest on top.
        for (auto it = top.rbegin(); it != top.rend(); ++it) merged.push_back(std::move(*it));
        for (TermRow& row : rows) merged.push_back(std::move(row));
        // Rows still missing are blank and go at the bottom.
        while (int(merged.size()) < newRows) {
            TermRow row;
            row.cells.assign(size_t(newCols), TermCell{});
            merged.push_back(std::move(row));
        }
        rows = std::move(merged);
    }
    buf.adopt(std::move(rows), newCols);
}

// A new width: the primary screen and the scroll-back are rewrapped as one sequence (the alternate
// screen is not: its program redraws it). The screen shows the sequence's last rows, the
// cursor's among them; what is above goes to the scroll-back.
void TerminalSurface::Impl::reflowPrimary(int newRows, int newCols, bool active, VTermPos cursor, VTermPos* delta) {
    TermScreenBuffer& buf = q->primary_;
    const int oldRows = buf.rows(), oldCols = buf.cols();
    const int oldSb = q->scrollback_.size();
    std::vector<std::string> sequence = q->scrollback_.takeLines();
    // Screen rows down to the last that holds anything, or the cursor's.
    int last = active ? std::min(cursor.row, oldRows - 1) : -1;
    for (int r = oldRows - 1; r > last; --r) {
        if (buf.row(r).usedLength() > 0) {
            last = r;
            break;
        }
    }
    sequence.reserve(sequence.size() + size_t(last + 1));
    // Screen rows are encoded in the scroll-back's line format and appended after its lines.
    for (int r = 0; r <= last; ++r) TermScrollback::encode(buf.row(r), oldCols, sequence.emplace_back());

    // Link spans ride along by row of the sequence: the scroll-back's by line number, then the screen's.
    const int64_t base = q->linesPushed_ - oldSb;
    std::vector<TerminalReflow::RowLinks> rowLinks;
    for (auto& [line, spans] : links.takeHistory())
        if (line >= base && line < base + oldSb) rowLinks.push_back({int(line - base), std::move(spans)});
    for (int r = 0; r <= last; ++r)
        if (buf.row(r).links) rowLinks.push_back({oldSb + r, std::move(*buf.row(r).links)});

    // The cursor's row within the sequence is the scroll-back's size plus its screen row; it is -1
    // when the primary screen is hidden.
    const TerminalReflow::Point from{active ? oldSb + cursor.row : -1, cursor.col};
    TerminalReflow::Result result =
        TerminalReflow::rewrap(std::move(sequence), oldCols, newCols, from, std::move(rowLinks));
    const int total = int(result.rows.size());
    // A screen filled to its last row keeps its bottom there (rows come back from the
    // scroll-back when the text gets shorter); one that is not (a cleared screen) keeps its top
    // on the text it showed, rows coming back only as the screen grows taller. Text that no
    // longer fits below leaves for the scroll-back.
    int first;
    if (last == oldRows - 1) {
        first = total - newRows;
    } else {
        // rowMap gives each old row's new index. Old row oldSb is the old screen's top, so a
        // partly filled screen keeps that text at its top; when growing, the screen also takes
        // rows from above.
        first = oldSb < int(result.rowMap.size()) ? result.rowMap[size_t(oldSb)] : total;
        if (active) first -= std::max(0, newRows - oldRows);
    }
    // The text's last row may never fall below the screen: with 100 rows of text and 24 screen
    // rows, first is at least 76.
    first = std::max({first, total - newRows, 0});
    // The cursor's row must be on the new screen, so first lies between cursor.row - newRows + 1
    // and cursor.row.
    if (active && result.cursor.row >= 0) first = std::clamp(first, result.cursor.row - newRows + 1, result.cursor.row);

    std::vector<TermRow> screen(static_cast<size_t>(newRows));
    for (int r = 0; r < newRows; ++r) {
        if (first + r < total) {
            TermScrollback::decodeLine(result.rows[size_t(first + r)], screen[size_t(r)], newCols);
        } else {
            // Rows past the end of the text are blank.
            screen[size_t(r)].cells.assign(size_t(newCols), TermCell{});
            screen[size_t(r)].extent = 0;
        }
    }
    // Spans above the screen go back to the history under line base + row; spans on the screen
    // attach to their row; spans below the screen are dropped.
    for (TerminalReflow::RowLinks& row : result.links) {
        if (row.row < first)
            links.keep(base + row.row, std::move(row.spans), base + first, q->scrollback_.limit());
        else if (row.row < first + newRows)
            screen[size_t(row.row - first)].links = std::make_unique<std::vector<TermLinkSpan>>(std::move(row.spans));
    }
    // The rows above the screen become the new scroll-back.
    result.rows.resize(size_t(first));
    q->scrollback_.adoptLines(std::move(result.rows));
    buf.adopt(std::move(screen), newCols);

    if (active && result.cursor.row >= 0) {
        // Tells libvterm how far to move its cursor, from its old row and column to where the
        // rewrapped cursor lands on the new screen.
        delta->row = result.cursor.row - first - cursor.row;
        delta->col = result.cursor.col - cursor.col;
    }
    // Line numbers count from the oldest line kept before, which keeps its number (rows that
    // no longer fit in the scroll-back still count).
    q->linesPushed_ = base + first;
    q->reflowBase_ = base;
    // lineAfterReflow uses reflowBase_ and this map to turn line numbers from before the resize
    // into new ones.
    q->reflowMap_ = std::move(result.rowMap);
}

int TerminalSurface::Impl::osc(const char* command, size_t cmdlen, void* user) {
    Impl* d = static_cast<Impl*>(user);
    TerminalSurface* q = d->q;
    const QByteArray text(command, qsizetype(cmdlen));
    const QList<QByteArray> parts = text.split(';');
    bool ok = false;
    const int code = parts.value(0).toInt(&ok);
    // A command with no numeric code is left unhandled (0).
    if (!ok) return 0;
    if (code == 8) {
        // Everything after the code and its ';' goes to the hyperlinks; the min guards a bare "8".
        d->links.osc(QByteArrayView(text).sliced(std::min<qsizetype>(2, text.size())));
        return 1;
    }
    // Programs ask for the colours to pick a light or dark theme of their own.
    if ((code == 10 || code == 11 || code == 12) && parts.value(1) == "?") {
        // An OSC 11;? with background 0x1E1E1E is answered with ESC ] 11;rgb:1e1e/1e1e/1e1e ESC
        // backslash.
        const uint32_t rgb = code == 10 ? q->defaultFg_ : code == 11 ? q->defaultBg_ : q->cursorColor_;
        const QByteArray reply = colorReply(code, {}, rgb);
        q->write(reply.constData(), size_t(reply.size()));
        return 1;
    }
    if (code == 4) {
        // OSC 4 carries index;spec pairs. Each pair asking '?' with an index in 0-255 gets its own
        // reply; every other pair is skipped.
        for (qsizetype i = 1; i + 1 < parts.size(); i += 2) {
            const int index = parts[i].toInt(&ok);
            if (ok && index >= 0 && index < 256 && parts[i + 1] == "?") {
                const QByteArray reply = colorReply(4, parts[i], q->palette_[size_t(index)]);
                q->write(reply.constData(), size_t(reply.size()));
            }
        }
        return 1;
    }
    return 0;
}

int TerminalSurface::Impl::csi(const char* leader, const long args[], int argcount, const char* intermed,
                               char command, void* user) {
    Impl* d = static_cast<Impl*>(user);
    TerminalSurface* q = d->q;
    // Only a plain CSI t with no leader and no intermediates is handled. Op 18 reports rows and
    // columns (24 by 80 gives ESC[8;24;80t); op 14 reports the pixel height and width.
    if (command == 't' && !(leader && leader[0]) && !(intermed && intermed[0]) && argcount >= 1) {
        // Window size reports, in cells and in pixels.
        QByteArray reply;
        const long op = CSI_ARG(args[0]);
        if (op == 18) reply = "\x1b[8;" + QByteArray::number(q->rows_) + ';' + QByteArray::number(q->cols_) + 't';
        else if (op == 14 && d->pixelWidth > 0)
            reply = "\x1b[4;" + QByteArray::number(d->pixelHeight) + ';' + QByteArray::number(d->pixelWidth) + 't';
        if (!reply.isEmpty()) {
            q->write(reply.constData(), size_t(reply.size()));
            return 1;
        }
    }
    // Anything else is reported unhandled.
    return 0;
}

void TerminalSurface::Impl::output(const char* s, size_t len, void* user) {
    Impl* d = static_cast<Impl*>(user);
    // While capture() runs, replies are kept instead of sent.
    if (d->capturing) d->captured.append(s, qsizetype(len));
    else d->q->write(s, len);
}

namespace {

// A positional table, in the order of libvterm's state callbacks; the last entry is null.
const VTermStateCallbacks kStateCallbacks = {
    &TerminalSurface::Impl::putglyph,   &TerminalSurface::Impl::movecursor, &TerminalSurface::Impl::scrollrect,
    &TerminalSurface::Impl::moverect,   &TerminalSurface::Impl::erase,      &TerminalSurface::Impl::initpen,
    &TerminalSurface::Impl::setpenattr, &TerminalSurface::Impl::settermprop, &TerminalSurface::Impl::bell,
    &TerminalSurface::Impl::resize,     nullptr,
};

// Only csi and osc are set, for sequences libvterm's state does not handle itself.
const VTermParserCallbacks kFallbacks = {
    nullptr, nullptr, nullptr, &TerminalSurface::Impl::csi, &TerminalSurface::Impl::osc, nullptr, nullptr,
};

}  // namespace

// ---- TerminalSurface

TerminalSurface::TerminalSurface(int columns, int rows, QObject* parent)
    : QObject(parent), d_(std::make_unique<Impl>(this)), cols_(std::max(columns, 1)), rows_(std::max(rows, 1)) {
    // The 16 base colours come first; the colour cube and the grey ramp follow.
    static const uint32_t ansi[16] = {0x000000, 0xCD3131, 0x0DBC79, 0xE5E510, 0x2472C8, 0xBC3FBC, 0x11A8CD, 0xE5E5E5,
                                      0x666666, 0xF14C4C, 0x23D18B, 0xF5F543, 0x3B8EEA, 0xD670D6, 0x29B8DB, 0xFFFFFF};
    for (int i = 0; i < 16; ++i) palette_[size_t(i)] = ansi[i];
    static const int levels[6] = {0, 95, 135, 175, 215, 255};
    // Entry 16 + 36r + 6g + b takes levels r, g and b: index 196 is 16 + 180, so r = 5, g = 0, b =
    // 0, giving 0xFF0000.
    for (int i = 0; i < 216; ++i)
        palette_[size_t(16 + i)] = uint32_t(levels[i / 36] << 16 | levels[(i / 6) % 6] << 8 | levels[i % 6]);
    // Entries 232-255 are greys from 8 up in steps of 10, so 255 is 238 in each channel.
    for (int i = 0; i < 24; ++i) {
        const uint32_t v = uint32_t(8 + 10 * i);
        palette_[size_t(232 + i)] = v << 16 | v << 8 | v;
    }

    primary_.reset(rows_, cols_);
    alt_.reset(rows_, cols_);
    // Every row starts out to be painted once.
    damage_.assign(size_t(rows_), kRepaint);

    d_->vt = vterm_new(rows_, cols_);
    vterm_set_utf8(d_->vt, 1);
    vterm_output_set_callback(d_->vt, &Impl::output, d_.get());
    d_->state = vterm_obtain_state(d_->vt);
    vterm_state_set_callbacks(d_->state, &kStateCallbacks, d_.get());
    vterm_state_set_unrecognised_fallbacks(d_->state, &kFallbacks, d_.get());
    // A hard reset that calls back initpen and the other state callbacks before any input.
    vterm_state_reset(d_->state, 1);
    // libvterm joins a combining mark to the glyph it put last, which before any is memory it
    // never set: it gets a blank one, then the cell goes back to its default.
    vterm_input_write(d_->vt, " \r", 2);
    primary_.row(0).clear(TermColor::kDefault);
    // The damage from that write is replaced by a plain repaint of every row.
    damage_.assign(size_t(rows_), kRepaint);
}

TerminalSurface::~TerminalSurface() {
    vterm_free(d_->vt);
}

void TerminalSurface::write(const char* data, size_t size) {
    if (size == 0) return;
    const QByteArrayView bytes(data, qsizetype(size));
    // Every reply or key goes both to the sent signal and, when set, to writer_.
    emit sent(bytes);
    if (writer_) writer_(bytes);
}

void TerminalSurface::damageStarted() {
    damagePending_ = true;
    emit damaged();
}

void TerminalSurface::markAllDirty(uint8_t bits) {
    for (uint8_t& b : damage_) b |= bits;
    if (!damagePending_) {
        damagePending_ = true;
        emit damaged();
    }
}

// The view calls this once it has read the damage. It clears every row's bits, allRepaint_,
// scrolled_ and the pending flag, so the next change emits damaged again.
void TerminalSurface::takeDamage() {
    allRepaint_ = false;
    std::fill(damage_.begin(), damage_.end(), uint8_t(0));
    damagePending_ = false;
    scrolled_ = 0;
}

// ---- Feeding

void TerminalSurface::feed(QByteArrayView bytes) {
    // The scanner is told on each chunk whether the fast lane is on, so a change takes effect at
    // the next feed.
    d_->scanner.setLight(TerminalFastLane::enabled());
    d_->scanner.scan(bytes, *d_);
}

void TerminalSurface::fullReset() {
    // Leaving the alternate screen clears every row of the primary one before it shows.
    if (screen_ == &alt_) {
        screen_ = &primary_;
        for (int r = 0; r < rows_; ++r) primary_.row(r).clear(TermColor::kDefault);
    }
    mouseTracking_ = MouseTracking::Off;
    d_->links.reset();
    reverseVideo_ = false;
    synchronizedUpdate_ = false;
    d_->wrapRow = -1;
    markAllDirty(kRepaint | kContentChanged);
}

void TerminalSurface::setSynchronizedUpdate(bool on) {
    if (synchronizedUpdate_ == on) return;
    synchronizedUpdate_ = on;
    // The view held its frames back; now they may go.
    if (!on && damagePending_) emit damaged();
}

// ---- Output to the child

QByteArray TerminalSurface::capture(const std::function<void()>& fn) const {
    Impl& d = *d_;
    const bool was = d.capturing;
    // A capture already running is set aside, so a nested one returns only its own bytes and the
    // outer one then goes on collecting.
    QByteArray saved = std::move(d.captured);
    d.captured = QByteArray();
    d.capturing = true;
    fn();
    QByteArray out = std::move(d.captured);
    d.captured = std::move(saved);
    d.capturing = was;
    return out;
}

void TerminalSurface::sendBytes(QByteArrayView bytes) {
    write(bytes.data(), size_t(bytes.size()));
}

void TerminalSurface::sendText(QStringView text) {
    const QByteArray utf8 = text.toUtf8();
    write(utf8.constData(), size_t(utf8.size()));
}

void TerminalSurface::paste(QStringView text) {
    const QString clean = TerminalInput::pasteText(text);
    // Text that is empty after cleaning sends nothing, not even paste markers.
    if (clean.isEmpty()) return;
    // libvterm emits the bracketed-paste markers around the text only when the program turned that
    // mode on.
    vterm_keyboard_start_paste(d_->vt);
    sendText(clean);
    vterm_keyboard_end_paste(d_->vt);
}

bool TerminalSurface::sendKey(int key, Qt::KeyboardModifiers modifiers, QStringView text) {
    const TerminalInput::KeyAction action = TerminalInput::keyAction(key, modifiers, text);
    switch (action.kind) {
    case TerminalInput::KeyAction::Kind::Key:
        vterm_keyboard_key(d_->vt, VTermKey(action.vtermKey), VTermModifier(action.modifiers));
        return true;
    case TerminalInput::KeyAction::Kind::Bytes: sendBytes(action.bytes); return true;
    case TerminalInput::KeyAction::Kind::None: break;
    }
    // False tells the caller the key was not taken by the terminal.
    return false;
}

void TerminalSurface::sendMouseReport(int button, bool release, bool shift, bool meta, bool control, int column,
                                      int row) {
    if (mouseTracking_ == MouseTracking::Off) return;
    const auto mod = VTermModifier(TerminalInput::modifiers(shift, meta, control));
    // Positions off the screen are clamped to its edge cells.
    column = std::clamp(column, 0, cols_ - 1);
    row = std::clamp(row, 0, rows_ - 1);
    // Moving the pointer there first must not itself be reported as motion.
    capture([&] { vterm_mouse_move(d_->vt, row, column, mod); });
    vterm_mouse_button(d_->vt, button, !release, mod);
}

void TerminalSurface::mouseMove(int column, int row, Qt::KeyboardModifiers modifiers) {
    vterm_mouse_move(d_->vt, std::clamp(row, 0, rows_ - 1), std::clamp(column, 0, cols_ - 1),
                     VTermModifier(TerminalInput::modifiers(modifiers)));
}

void TerminalSurface::mouseButton(int button, bool pressed, Qt::KeyboardModifiers modifiers) {
    vterm_mouse_button(d_->vt, button, pressed, VTermModifier(TerminalInput::modifiers(modifiers)));
}

void TerminalSurface::setFocused(bool focused) {
    if (focused) vterm_state_focus_in(d_->state);
    else vterm_state_focus_out(d_->state);
}

// ---- State queries

bool TerminalSurface::applicationCursorKeys() const {
    // libvterm 0.1.4 cannot be asked for DECCKM, but its own encoding of Up tells.
    return capture([this] { vterm_keyboard_key(d_->vt, VTERM_KEY_UP, VTERM_MOD_NONE); }) == "\x1bOA";
}

bool TerminalSurface::bracketedPaste() const {
    // start_paste writes a marker only in bracketed-paste mode, so any captured output means the
    // mode is on.
    return !capture([this] { vterm_keyboard_start_paste(d_->vt); }).isEmpty();
}

void TerminalSurface::resize(int columns, int rows, int pixelWidth, int pixelHeight) {
    columns = std::max(columns, 1);
    rows = std::max(rows, 1);
    d_->pixelWidth = pixelWidth;
    d_->pixelHeight = pixelHeight;
    // Only a real size change reaches libvterm, which then calls back Impl::resize. Pixel sizes
    // are stored and resized() is emitted either way.
    if (columns != cols_ || rows != rows_) {
        d_->lane.sync();
        vterm_set_size(d_->vt, rows, columns);
    }
    emit resized(cols_, rows_, pixelWidth, pixelHeight);
}

int TerminalSurface::pixelWidth() const { return d_->pixelWidth; }
const TerminalHyperlinks& TerminalSurface::hyperlinks() const { return d_->links; }
int TerminalSurface::pixelHeight() const { return d_->pixelHeight; }

QString TerminalSurface::rowText(int row) const {
    if (row < 0 || row >= rows_) return {};
    const TermRow& r = screen_->row(row);
    std::u32string text;
    // Cells past the row's used length are not read; trailing spaces are then trimmed.
    const int n = r.usedLength();
    for (int c = 0; c < n; ++c) r.appendText(c, text);
    while (!text.empty() && text.back() == U' ') text.pop_back();
    return QString::fromUcs4(text.data(), qsizetype(text.size()));
}

QString TerminalSurface::screenText() const {
    QStringList lines;
    for (int r = 0; r < rows_; ++r) lines << rowText(r);
    return lines.join(QLatin1Char('\n'));
}

int64_t TerminalSurface::lineAfterReflow(int64_t line) const {
    // Lines before the reflow base keep their numbers. Past the map's end, lines follow its last
    // entry one for one: with 100 entries whose last is 60, index 102 gives base + 63.
    if (reflowMap_.empty()) return line;
    const int64_t index = line - reflowBase_;
    if (index < 0) return line;
    const int64_t lastIndex = int64_t(reflowMap_.size()) - 1;
    if (index > lastIndex) return reflowBase_ + reflowMap_.back() + (index - lastIndex);
    return reflowBase_ + reflowMap_[size_t(index)];
}

void TerminalSurface::setScrollbackLimit(int lines) {
    scrollback_.setLimit(lines);
}

// ---- Colours

void TerminalSurface::setDefaultColors(uint32_t foreground, uint32_t background, uint32_t cursor) {
    // Only the low 24 bits are kept, as RGB.
    defaultFg_ = foreground & 0xFFFFFF;
    defaultBg_ = background & 0xFFFFFF;
    cursorColor_ = cursor & 0xFFFFFF;
    markAllDirty(kRepaint);
}

void TerminalSurface::setPaletteColor(int index, uint32_t rgb) {
    if (index < 0 || index > 255) return;
    palette_[size_t(index)] = rgb & 0xFFFFFF;
    markAllDirty(kRepaint);
}

uint32_t TerminalSurface::resolve(uint32_t c, bool foreground) const {
    // Indexed colours go through the palette, RGB is returned as is, and anything else is the
    // default colour for its side.
    if (TermColor::isIndexed(c)) return palette_[c & 0xFF];
    if (TermColor::isRgb(c)) return c & 0xFFFFFF;
    return foreground ? defaultFg_ : defaultBg_;
}
