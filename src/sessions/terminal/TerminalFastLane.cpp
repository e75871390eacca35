#include "sessions/terminal/TerminalFastLane.h"

#include "sessions/terminal/TerminalCharWidth.h"
#include "sessions/terminal/TerminalCsi.h"
#include "sessions/terminal/TerminalGrid.h"
#include "sessions/terminal/TerminalPreScanner.h"

#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::atomic<bool> gEnabled{true};

// libvterm's parser over [p, end) from state `st` until it is back to plain text (or the bytes
// end): where it stopped. `clean` turns false at a control byte, NUL, DEL, a cancel or an
// aborted string on the way.
const char* parseSequence(TerminalFastLane::Parse& st, bool& clean, const char* p, const char* end) {
    using Parse = TerminalFastLane::Parse;
    while (p < end && st != Parse::Normal) {
        const unsigned char c = uint8_t(*p++);
        if (c == 0x00 || c == 0x7F) {
            clean = false;
            continue;
        }
        if (c == 0x18 || c == 0x1A) {
            st = Parse::Normal;
            clean = false;
            break;
        }
        if (c == 0x1B) {
            st = st == Parse::String ? Parse::EscInString : Parse::Esc;
            continue;
        }
        if (c == 0x07 && st == Parse::String) {
            st = Parse::Normal;
            break;
        }
        if (c < 0x20) {
            clean = false;
            continue;
        }
        switch (st) {
        case Parse::String: continue;
        case Parse::EscInString:
            if (c == '\\') {
                st = Parse::Normal;
                continue;
            }
            clean = false;
            [[fallthrough]];
        case Parse::Esc:
            // Intermediates keep it an escape; a final byte (or a C1 control) ends it.
            if (c == 'P' || c == ']') st = Parse::String;
            else if (c == '[') st = Parse::CsiLeader;
            else if (c >= 0x30 && c < 0x7F) st = Parse::Normal;
            continue;
        case Parse::CsiLeader:
            if (c >= 0x3C && c <= 0x3F) continue;
            st = Parse::CsiArgs;
            [[fallthrough]];
        case Parse::CsiArgs:
            if ((c >= '0' && c <= '9') || c == ':' || c == ';') continue;
            st = Parse::CsiIntermed;
            [[fallthrough]];
        case Parse::CsiIntermed:
            if (c >= 0x20 && c <= 0x2F) continue;
            st = Parse::Normal;
            continue;
        case Parse::Normal: break;
        }
    }
    return p;
}

}  // namespace

void TerminalFastLane::setEnabled(bool on) {
    gEnabled.store(on, std::memory_order_relaxed);
}

bool TerminalFastLane::enabled() {
    return gEnabled.load(std::memory_order_relaxed);
}

// ---- Driving

void TerminalFastLane::write(const char* data, size_t size) {
    const char* p = data;
    const char* const end = data + size;
    rangeFrom_ = rangeTo_ = nullptr;
    call_ = Call::None;
    if (!moved_) acquire();
    while (p < end) {
        if (pending_ != Parse::Normal) {
            // A sequence handed over in an earlier write runs on: the rest of it goes too.
            Parse st = pending_;
            bool clean = true;
            const char* q = parseSequence(st, clean, p, end);
            const bool wasString = pending_ == Parse::String || pending_ == Parse::EscInString;
            pending_ = st;
            call_ = Call::None;
            handOver(p, q);
            // The sequence's pieces, for what it does to the modes the lane watches (a string
            // sets none of them; one too long to keep is assumed to set any).
            if (!pendingTooLong_ && pendingSeq_.size() + size_t(q - p) <= kMaxPendingSequence)
                pendingSeq_.append(p, size_t(q - p));
            else
                pendingTooLong_ = true;
            if (st == Parse::Normal) {
                if (pendingTooLong_) {
                    // Unless it began anew (ESC) in what is kept here.
                    const char* esc = static_cast<const char*>(std::memchr(p, 0x1B, size_t(q - p)));
                    if (esc) track(esc, q);
                    else if (!wasString) assumeWorst();
                } else {
                    track(pendingSeq_.data(), pendingSeq_.data() + pendingSeq_.size());
                }
                pendingSeq_.clear();
                pendingTooLong_ = false;
            }
            p = q;
            continue;
        }
        const unsigned char c = uint8_t(*p);
        if (c >= 0x20 && c < 0x7F) {
            const char* q = word(p, end);
            p = q ? q : text(p, end);
        }
        else if (c >= 0x80) p = text(p, end);
        else if (c == 0x1B) p = escape(p, end);
        else p = control(p, end);
    }
    flush();
    reportCursor();
    // libvterm hears where the cursor and the pen went only when it next acts (see sync()).
}

void TerminalFastLane::sync() {
    reportCursor();
    syncVterm();
    passShift();
}

void TerminalFastLane::passShift() {
    if (!shift_) return;
    flush();
    const char esc[2] = {'\x1b', shift_};
    shift_ = 0;
    target_.handOff(esc, 2);
}

void TerminalFastLane::acquire() {
    target_.vtermCursor(row_, col_);
    // libvterm keeps a wrap pending on a glyph that filled the row, leaving the cursor on the
    // glyph's first cell (where nothing else leaves it): anywhere else there is none.
    const int cols = target_.laneColumns();
    sure_ = !(lastWidth_ > 0 && row_ == lastRow_ && col_ == lastCol_ && lastCol_ + lastWidth_ >= cols) &&
            col_ >= 0 && col_ < cols && row_ >= 0 && row_ < target_.laneRows();
    moved_ = false;
}

void TerminalFastLane::handOver(const char* from, const char* to) {
    if (from == to) return;
    if (rangeTo_ != from) {
        flush();
        rangeFrom_ = from;
    }
    rangeTo_ = to;
}

void TerminalFastLane::flush() {
    if (rangeFrom_ == rangeTo_) return;
    reportCursor();
    syncVterm();
    target_.handOff(rangeFrom_, size_t(rangeTo_ - rangeFrom_));
    rangeFrom_ = rangeTo_ = nullptr;
    call_ = Call::None;
    if (!moved_) acquire();
}

void TerminalFastLane::syncVterm() {
    if (moved_) {
        char cup[32];
        const int n = std::snprintf(cup, sizeof cup, "\x1b[%d;%dH", row_ + 1, col_ + 1);
        target_.handOff(cup, size_t(n));
        moved_ = false;
    }
    if (penChanged_) {
        // Every attribute the lane sets, stated outright; a reset first when the lane saw one, so
        // libvterm's own (font) is reset too. Our pen stays as it was: libvterm reports bold off
        // as faint off too, which it knows nothing of.
        TermPen& pen = target_.lanePen();
        const TermPen keep = pen;
        static const char* const kUnderline[4] = {"24", "4", "21", "4:3"};
        char sgr[160];
        int n = std::snprintf(sgr, sizeof sgr, "\x1b[%s%d;%d;%s;%d;%d;%d", penReset_ ? "0;" : "",
                              keep.attrs & TermCell::kBold ? 1 : 22, keep.attrs & TermCell::kItalic ? 3 : 23,
                              kUnderline[(keep.attrs & TermCell::kUnderlineMask) >> TermCell::kUnderlineShift],
                              keep.attrs & TermCell::kBlink ? 5 : 25, keep.attrs & TermCell::kReverse ? 7 : 27,
                              keep.attrs & TermCell::kStrike ? 9 : 29);
        auto color = [&](uint32_t c, int base) {
            const char* sep = base == 30 ? "" : ";";
            if (TermColor::isIndexed(c))
                n += std::snprintf(sgr + n, sizeof sgr - size_t(n), "%s%d;5;%u", sep, base + 8, c & 0xFF);
            else if (TermColor::isRgb(c))
                n += std::snprintf(sgr + n, sizeof sgr - size_t(n), "%s%d;2;%u;%u;%u", sep, base + 8, (c >> 16) & 0xFF,
                                   (c >> 8) & 0xFF, c & 0xFF);
            else n += std::snprintf(sgr + n, sizeof sgr - size_t(n), "%s%d", sep, base + 9);
        };
        // Colours in a second SGR: libvterm takes 16 parameters at most.
        n += std::snprintf(sgr + n, sizeof sgr - size_t(n), "m\x1b[");
        color(keep.fg, 30);
        color(keep.bg, 40);
        sgr[n++] = 'm';
        target_.handOff(sgr, size_t(n));
        pen = keep;
        penChanged_ = penReset_ = false;
    }
}

void TerminalFastLane::reportCursor() {
    if (!reportPending_) return;
    reportPending_ = false;
    if (reportRow_ != row_ || reportCol_ != col_) target_.cursorMoved(row_, col_, reportRow_, reportCol_);
}

void TerminalFastLane::moveTo(int row, int col) {
    if (!reportPending_) {
        reportPending_ = true;
        reportRow_ = row_;
        reportCol_ = col_;
    }
    row_ = row;
    col_ = col;
    moved_ = true;
}

void TerminalFastLane::noteGlyph(const uint32_t* chars, int width, int row, int col) {
    lastIsLanes_ = false;
    int k = 0;
    for (; k < kMaxChars && chars[k]; ++k) last_[k] = chars[k];
    last_[k] = 0;
    lastWidth_ = width;
    lastRow_ = row;
    lastCol_ = col;
}

void TerminalFastLane::resized() {
    if (regionTop_ != 0 || regionBottom_ != -1) regionKnown_ = false;
}

// ---- Text

// A word of plain ASCII that fits in the row, followed by a control or an escape: the common
// case, put at once (nullptr: not such a word).
const char* TerminalFastLane::word(const char* p, const char* end) {
    const char* q = p;
    while (q < end && uint8_t(*q) >= 0x20 && uint8_t(*q) < 0x7F) ++q;
    if ((q < end && uint8_t(*q) >= 0x7F) || !sure_ || insert_ || protected_ || rangeFrom_ != rangeTo_ ||
        col_ + (q - p) >= target_.laneColumns() || !takesText(p, q, false))
        return nullptr;
    putAscii(p, int(q - p));
    return q;
}

// Narrow ASCII glyphs from the cursor on, the last of them remembered for marks that follow.
void TerminalFastLane::putAscii(const char* p, int count) {
    target_.putAscii(row_, col_, p, count);
    lastIsLanes_ = true;
    last_[0] = uint8_t(p[count - 1]);
    last_[1] = 0;
    lastWidth_ = 1;
    lastRow_ = row_;
    lastCol_ = col_ + count - 1;
    moveTo(row_, col_ + count);
}

// A stretch of text (up to the next control byte) in the lane's hands: decoded as libvterm's
// decoders would, code point by code point, with printable ASCII in runs.
const char* TerminalFastLane::text(const char* p, const char* end) {
    const char* stretch = p;
    unsigned seen = 0;  // the bytes of the stretch, or-ed: whether any is past ASCII
    bool found = false;  // the control byte that ends the stretch
#if defined(__SSE2__)
    // Sixteen bytes at a time to the first control byte.
    {
        const __m128i space = _mm_set1_epi8(0x20), zero = _mm_setzero_si128();
        __m128i any = zero;
        while (end - stretch >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(stretch));
            const int printable = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_subs_epu8(space, v), zero));
            if (printable != 0xFFFF) {
                // Only the bytes before the control count.
                const int n = __builtin_ctz(~unsigned(printable));
                alignas(16) uint8_t bytes[16];
                _mm_store_si128(reinterpret_cast<__m128i*>(bytes), v);
                for (int i = 0; i < n; ++i) seen |= bytes[i];
                stretch += n;
                found = true;
                break;
            }
            any = _mm_or_si128(any, v);
            stretch += 16;
        }
        if (_mm_movemask_epi8(any)) seen |= 0x80;
    }
#endif
    while (!found && stretch < end && uint8_t(*stretch) >= 0x20) seen |= uint8_t(*stretch++);
    if (!(gl_ == 0 && g0Plain_) && uint8_t(*p) >= 0x80) {
        // Text past ASCII is UTF-8 whatever the sets, to the DEL that ends libvterm's call.
        if (const void* del = std::memchr(p, 0x7F, size_t(stretch - p))) stretch = static_cast<const char*>(del);
    }
    if (!takesText(p, stretch, seen >= 0x80)) {
        // Marks the lane joined itself; the rest is looked at afresh.
        if (const char* q = joinMarks(p, stretch); q != p) return q;
        handOverText(p, stretch);
        return stretch;
    }
    flush();
    const int cols = target_.laneColumns();
    // The decoders start and end this stretch between characters (laneDecodes() saw to it), as
    // libvterm's stay: the lane decodes on copies.
    TerminalUtf8::Decoder g0, u8;
    const char* cut = nullptr;  // where the UTF-8 decoder's character under way began
    // Code points decoded and not yet put: a glyph is put once its combining marks are known.
    uint32_t group[kMaxChars + 1];
    int grouped = 0;
    auto take = [&](uint32_t cp) {
        if (grouped > 0 && TerminalCharWidth::isCombining(cp)) {
            if (grouped < kMaxChars) group[grouped++] = cp;
            return;
        }
        if (grouped > 0) glyph(group, grouped);
        group[0] = cp;
        grouped = 1;
    };
    while (p < stretch) {
        const unsigned c = uint8_t(*p);
        if (c == 0x7F) {
            // libvterm drops DEL, ending its text call there.
            if (grouped > 0) glyph(group, grouped), grouped = 0;
            call_ = Call::None;
            ++p;
            continue;
        }
        if (call_ == Call::None) call_ = c < 0x80 ? (sets_[0] == G0::Utf8 ? Call::G0Utf8 : Call::G0Table) : Call::Utf8;
        else if (call_ == Call::G0Table && c >= 0x80) {
            // The table stops at the first byte past ASCII; the UTF-8 decoder takes a new call.
            if (grouped > 0) glyph(group, grouped), grouped = 0;
            call_ = Call::Utf8;
        }
        TerminalUtf8::Decoder* dec = call_ == Call::Utf8 ? &u8 : call_ == Call::G0Utf8 ? &g0 : nullptr;
        if (c < 0x80 && (!dec || dec->remaining == 0)) {
            if (grouped > 0) glyph(group, grouped), grouped = 0;
        }
        if (c < 0x80 && (!dec || dec->remaining == 0) && sure_ && !insert_ && !protected_) {
            // Printable ASCII with nothing owed: a run of narrow glyphs short of the last column.
            const char* run = p;
            const char* limit = p + std::min<ptrdiff_t>(stretch - p, std::max(0, cols - 1 - col_));
            while (run < limit && uint8_t(*run) < 0x7F) ++run;
            // The run's last glyph waits for marks that may follow.
            if (run < stretch && uint8_t(*run) >= 0x80) --run;
            if (run > p) {
                putAscii(p, int(run - p));
                p = run;
                continue;
            }
        }
        if (c >= 0x80 && grouped == 0 && dec && dec->remaining == 0 && sure_ && !insert_ && !protected_) {
            // Characters that stand alone, each whole and well formed: put as a run.
            uint32_t chars[64];
            uint8_t widths[64];
            int n = 0, width = 0;
            const char* q = p;
            while (q < stretch && n < 64) {
                uint32_t cp;
                const int len =
                    uint8_t(*q) < 0x7F ? (cp = uint8_t(*q), 1) : TerminalUtf8::wholeCharacter(q, stretch, cp);
                if (len == 0) break;
                const int w = TerminalCharWidth::spacingWidth(cp);
                if (w == 0 || col_ + width + w >= cols) break;
                // A mark that follows joins it: that one takes the way below.
                const char* next = q + len;
                if (next < stretch && uint8_t(*next) >= 0xCC) {
                    uint32_t mark;
                    if (!TerminalUtf8::wholeCharacter(next, stretch, mark) || TerminalCharWidth::isCombining(mark))
                        break;
                }
                chars[n] = cp;
                widths[n++] = uint8_t(w);
                width += w;
                q = next;
            }
            if (n > 0) {
                target_.putRun(row_, col_, chars, widths, n);
                lastIsLanes_ = true;
                last_[0] = chars[n - 1];
                last_[1] = 0;
                lastWidth_ = widths[n - 1];
                lastRow_ = row_;
                lastCol_ = col_ + width - widths[n - 1];
                moveTo(row_, col_ + width);
                p = q;
                continue;
            }
        }
        uint32_t out[2];
        int n;
        if (dec) {
            if (dec == &u8 && c >= 0xC0 && c < 0xFE) cut = p;
            n = TerminalUtf8::step(*dec, c, out);
        } else {
            out[0] = c;
            n = 1;
        }
        for (int k = 0; k < n; ++k) take(out[k]);
        ++p;
    }
    if (grouped > 0) glyph(group, grouped);
    if (call_ == Call::Utf8 && u8.remaining > 0) {
        // A character cut short at the end: its bytes wait in libvterm's decoder.
        handOverText(cut, stretch);
        flush();
    }
    return p;
}


// Whether the lane writes a stretch of text itself. Text lands the same in insert mode (each
// glyph makes room first), on protected cells, with margins; not on double-width lines, nor in
// origin mode (the lane could not tell libvterm where the cursor went). ASCII goes through the GL
// set, which must print it as itself; text past ASCII is UTF-8 whatever the sets.
bool TerminalFastLane::takesText(const char* p, const char* end, bool high) const {
    if (doubleWidth_ || origin_ || protectedUnknown_ || singleShift_) return false;
    if (!(gl_ == 0 && g0Plain_) && uint8_t(*p) < 0x80) return false;
    // Plain ASCII goes through G0's decoder alone, in one call, ending between characters.
    if (!high) return sets_[0] != G0::Utf8 || g0Dec_.remaining == 0;
    return laneDecodes(p, end);
}

// Whether the lane can decode a stretch as libvterm would and leave libvterm's own decoders as
// they would be: each text call in it (DEL ends one) starts between characters; one through the
// UTF-8 decoder may end in a character cut short (the stretch's last), which is then handed to
// libvterm to wait in its decoder as it would have; one through G0's may not. A glyph the lane hands to libvterm at
// the row's end goes to the decoder its first byte picks, so G0's is always wanted clean, and the
// UTF-8 one for text past ASCII.
bool TerminalFastLane::laneDecodes(const char* p, const char* end) const {
    if (sets_[0] == G0::Utf8 && g0Dec_.remaining != 0) return false;
    bool high = false;
    while (p < end) {
        const char* callEnd = static_cast<const char*>(std::memchr(p, 0x7F, size_t(end - p)));
        if (!callEnd) callEnd = end;
        if (callEnd > p && uint8_t(callEnd[-1]) >= 0x80) {
            const char* cut = TerminalUtf8::cutCharacter(p, callEnd);
            if (cut && (cut == callEnd || callEnd != end || (uint8_t(*p) < 0x80 && sets_[0] == G0::Utf8)))
                return false;
        }
        for (const char* q = p; q < callEnd && !high; ++q) high = uint8_t(*q) >= 0x80;
        p = callEnd + 1;
    }
    return !high || u8Dec_.remaining == 0;
}

// Combining marks that begin text libvterm is to decode, where they join a glyph the lane put:
// libvterm does not know that glyph, so the lane joins them itself (as libvterm would, whatever
// the modes) and hands over only the rest.
const char* TerminalFastLane::joinMarks(const char* p, const char* end) {
    // A single shift takes the first mark through G2 or G3, UTF-8 unless designated otherwise.
    if (!lastIsLanes_ || uint8_t(*p) < 0x80 || u8Dec_.remaining != 0 ||
        (singleShift_ && (!shift_ || sets_[shiftSet_] != G0::Utf8 || shiftDec_[shiftSet_ - 2].remaining != 0)) ||
        protectedUnknown_)
        return p;
    const char* q = p;
    // After a single shift only the first goes through G2 or G3; what follows is a new text call.
    const bool shifted = singleShift_;
    while (q < end && !(shifted && q > p)) {
        TerminalUtf8::Decoder d;
        uint32_t out[2];
        const char* r = q;
        int n = 0;
        while (r < end && n == 0 && uint8_t(*r) >= 0x80) n = TerminalUtf8::step(d, uint8_t(*r++), out);
        if (n != 1 || d.remaining != 0 || !TerminalCharWidth::isCombining(out[0])) break;
        q = r;
    }
    if (q == p) return p;
    // The rest of the call must decode as it would have after the marks: through the UTF-8
    // decoder, or G0's when that is UTF-8 too and between characters.
    if (!shifted && q < end && uint8_t(*q) < 0x80 && uint8_t(*q) != 0x7F) {
        const void* del = std::memchr(q, 0x7F, size_t(end - q));
        const char* restEnd = del ? static_cast<const char*>(del) : end;
        if (gl_ != 0 || sets_[0] != G0::Utf8 || g0Dec_.remaining != 0 || TerminalUtf8::cutCharacter(q, restEnd))
            return p;
    }
    flush();
    uint32_t marks[kMaxChars];
    int count = 0, width = 0;
    for (const char* r = p; r < q;) {
        TerminalUtf8::Decoder d;
        uint32_t out[2];
        int n = 0;
        while (n == 0) n = TerminalUtf8::step(d, uint8_t(*r++), out);
        if (count < kMaxChars) marks[count++] = out[0];
        width += TerminalCharWidth::width(out[0]);
    }
    int k = 0;
    const bool joins = row_ == lastRow_ && col_ == lastCol_ + lastWidth_;
    if (joins) {
        while (k < kMaxChars && last_[k]) ++k;
    } else {
        // Standing alone (where no wrap is pending), after insert mode made room for one cell.
        if (!sure_ || doubleWidth_ || width < 0 || (width > 0 && col_ + width >= target_.laneColumns())) return p;
        if (insert_) target_.insertBlank(row_, col_);
        lastWidth_ = width;
        lastRow_ = row_;
        lastCol_ = col_;
    }
    for (int i = 0; i < count && k < kMaxChars; ++i) last_[k++] = marks[i];
    last_[k] = 0;
    target_.putGlyph(last_, lastWidth_, lastRow_, lastCol_, protected_);
    if (!joins && width > 0) moveTo(row_, col_ + width);
    lastIsLanes_ = true;
    singleShift_ = false;
    shift_ = 0;
    call_ = shifted ? Call::None : Call::Utf8;
    return q;
}

// One glyph as libvterm's text call would put it: a base and its combining marks, or marks
// that begin a call.
void TerminalFastLane::glyph(const uint32_t* chars, int count) {
    const int cols = target_.laneColumns();
    auto remember = [&](int width, int row, int col, bool append) {
        int k = 0;
        if (append)
            while (k < kMaxChars && last_[k]) ++k;
        for (int i = 0; i < count && k < kMaxChars; ++i) last_[k++] = chars[i];
        last_[k] = 0;
        lastWidth_ = width;
        lastRow_ = row;
        lastCol_ = col;
    };
    int width = 0;
    for (int i = 0; i < count; ++i) width += TerminalCharWidth::width(chars[i]);
    if (TerminalCharWidth::isCombining(chars[0])) {
        if (row_ == lastRow_ && col_ == lastCol_ + lastWidth_) {
            // Joins the glyph put last, wherever that was.
            remember(lastWidth_, lastRow_, lastCol_, true);
            target_.putGlyph(last_, lastWidth_, lastRow_, lastCol_, protected_);
            lastIsLanes_ = true;
            return;
        }
        // Marks with nothing before them stand alone (taking no room, unless they are wide).
        if (!sure_ || width < 0 || (width > 0 && col_ + width >= cols)) return handOffGlyph(chars, count);
        remember(width, row_, col_, false);
        if (insert_) target_.insertBlank(row_, col_);
        target_.putGlyph(last_, width, row_, col_, protected_);
        lastIsLanes_ = true;
        if (width > 0) moveTo(row_, col_ + width);
        return;
    }
    if (width < 1 || !sure_ || col_ + width >= cols) return handOffGlyph(chars, count);
    remember(width, row_, col_, false);
    if (insert_) target_.insertBlank(row_, col_);
    target_.putGlyph(last_, width, row_, col_, protected_);
    lastIsLanes_ = true;
    moveTo(row_, col_ + width);
}

// A glyph for libvterm to put (at the row's end, where the wrap is its own), given as fresh UTF-8
// in a text call of its own so it groups the marks with it.
void TerminalFastLane::handOffGlyph(const uint32_t* chars, int count) {
    // Encoded as libvterm's decoder reads it back, beyond U+10FFFF too (its five- and six-byte forms).
    char bytes[(kMaxChars + 1) * 6];
    size_t n = 0;
    for (int i = 0; i < count; ++i) {
        const uint32_t c = chars[i];
        if (c < 0x80) {
            bytes[n++] = char(c);
            continue;
        }
        const int total = c < 0x800 ? 2 : c < 0x10000 ? 3 : c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
        bytes[n++] = char((0xFF00u >> total) | (c >> (6 * (total - 1))));
        for (int k = total - 2; k >= 0; --k) bytes[n++] = char(0x80 | ((c >> (6 * k)) & 0x3F));
    }
    // ASCII inside UTF-8 text prints as itself, but on its own libvterm would put it through the
    // GL set (a table there stops at the marks): it places a stand-in instead, which the lane
    // then overwrites.
    int width = 0;
    for (int i = 0; i < count; ++i) width += TerminalCharWidth::width(chars[i]);
    const bool standIn = chars[0] < 0x80 && (!(gl_ == 0 && g0Plain_) || (sets_[0] == G0::Table && count > 1));
    if (standIn) {
        // U+00A0 in its place, the marks kept: one UTF-8 call, the same width.
        std::memmove(bytes + 2, bytes + 1, n - 1);
        bytes[0] = char(0xC2);
        bytes[1] = char(0xA0);
        ++n;
    }
    flush();
    reportCursor();
    syncVterm();
    target_.handOff(bytes, n);
    if (standIn) {
        int k = 0;
        for (; k < count && k < kMaxChars; ++k) last_[k] = chars[k];
        last_[k] = 0;
        lastWidth_ = width;
        target_.putGlyph(last_, width, lastRow_, lastCol_, protected_);
        lastIsLanes_ = true;
    }
    acquire();
}

// Text for libvterm to decode: what its decoders are left with.
void TerminalFastLane::handOverText(const char* from, const char* to) {
    if (from == to) return;
    passShift();
    handOver(from, to);
    call_ = Call::None;
    uint32_t out[2];
    const char* p = from;
    if (singleShift_) {
        // The shifted set decodes until it has a character (then libvterm drops the shift); the
        // rest is a text call of its own. A table skips what is past ASCII.
        TerminalUtf8::Decoder& d = shiftDec_[shiftSet_ - 2];
        while (p < to && singleShift_) {
            const unsigned c = uint8_t(*p++);
            if (c == 0x7F) continue;
            if (sets_[shiftSet_] == G0::Utf8) singleShift_ = TerminalUtf8::step(d, c, out) == 0;
            else singleShift_ = c >= 0x80;
        }
    }
    while (p < to) {
        if (uint8_t(*p) == 0x7F) {
            ++p;
            continue;
        }
        // One text call, to the next DEL: ASCII first goes to the GL set's decoder (G0's followed
        // here, when it is UTF-8), anything else to the UTF-8 one.
        const bool ascii = uint8_t(*p) < 0x80;
        TerminalUtf8::Decoder* dec = !ascii ? &u8Dec_ : gl_ == 0 && sets_[0] == G0::Utf8 ? &g0Dec_ : nullptr;
        // G1-G3 as UTF-8 take the whole call (their decoders are not followed); as tables they
        // stop at the first byte past ASCII.
        const bool glUtf8 = ascii && gl_ != 0 && sets_[gl_] == G0::Utf8;
        for (; p < to && uint8_t(*p) != 0x7F; ++p) {
            if (!dec && !glUtf8 && uint8_t(*p) >= 0x80) dec = &u8Dec_;
            if (dec) TerminalUtf8::step(*dec, uint8_t(*p), out);
        }
    }
}

// ---- Controls and escape sequences

const char* TerminalFastLane::control(const char* p, const char* end) {
    (void)end;
    call_ = Call::None;
    const unsigned char c = uint8_t(*p);
    const int rows = target_.laneRows();
    switch (c) {
    case 0x00:
    case 0x7F:
    case 0x18:
    case 0x1A:
        // Nothing at all outside a sequence.
        return p + 1;
    case '\r':
        if (!active()) break;
        flush();
        if (col_ != 0) moveTo(row_, 0);
        sure_ = true;
        reportCursor();
        return p + 1;
    case '\b':
        if (!active()) break;
        flush();
        if (col_ > 0) {
            moveTo(row_, col_ - 1);
            sure_ = true;
        }
        reportCursor();
        return p + 1;
    case '\n':
    case '\v':
    case '\f': {
        if (!active() || newline_ || !regionKnown_) break;
        flush();
        const int bottom = regionBottom_ > -1 ? regionBottom_ : rows;
        if (row_ == bottom - 1) {
            reportCursor();
            target_.scrollUp(regionTop_, bottom);
        } else if (row_ < rows - 1) {
            moveTo(row_ + 1, col_);
            sure_ = true;
            reportCursor();
        }
        return p + 1;
    }
    case 0x0E:
        handOver(p, p + 1);
        gl_ = 1;
        return p + 1;
    case 0x0F:
        handOver(p, p + 1);
        gl_ = 0;
        return p + 1;
    default: break;
    }
    handOver(p, p + 1);
    return p + 1;
}

const char* TerminalFastLane::escape(const char* p, const char* end) {
    call_ = Call::None;
    if (p + 1 < end && p[1] == '[') {
        // A plain CSI: parameters, then a final byte, nothing in between.
        const char* q = p + 2;
        while (q < end && ((*q >= '0' && *q <= '9') || *q == ';' || *q == ':')) ++q;
        if (q < end && uint8_t(*q) >= 0x40 && uint8_t(*q) <= 0x7E && active() && csi(*q, p + 2, size_t(q - p - 2)))
            return q + 1;
    }
    // libvterm's parser from the ESC to where it is back to plain text.
    Parse st = Parse::Esc;
    bool clean = true;  // no control byte or aborted string inside
    const char* q = parseSequence(st, clean, p + 1, end);
    if (q - p == 2 && (p[1] == 'N' || p[1] == 'O')) {
        // A single shift waits for the text it shifts: if the lane writes that itself, libvterm
        // never hears of it.
        shift_ = p[1];
        shiftSet_ = p[1] == 'N' ? 2 : 3;
        singleShift_ = true;
        return q;
    }
    if (q - p == 3 && p[1] == '#' && p[2] == '8') {
        // DECALN fills the screen with glyphs that are none of a text call's: a mark that
        // follows still joins the glyph put last by text.
        flush();
        uint32_t last[kMaxChars + 1];
        std::memcpy(last, last_, sizeof last);
        const int width = lastWidth_, row = lastRow_, col = lastCol_;
        const bool lanes = lastIsLanes_;
        handOver(p, q);
        flush();
        std::memcpy(last_, last, sizeof last);
        lastWidth_ = width, lastRow_ = row, lastCol_ = col, lastIsLanes_ = lanes;
        acquire();
        return q;
    }
    if (st == Parse::Normal && clean && q - p == 9 && std::memcmp(p, "\x1b[?2026$p", 9) == 0) {
        // Asked whether synchronized updates are known: libvterm would say no.
        flush();
        target_.synchronizedUpdateQueried();
        return q;
    }
    handOverCsi(p, q);
    if (st != Parse::Normal) {
        pending_ = st;
        pendingTooLong_ = size_t(q - p) > kMaxPendingSequence;
        if (pendingTooLong_) pendingSeq_.clear();
        else pendingSeq_.assign(p, size_t(q - p));
        return q;
    }
    if (clean) trackEscape(p, q);
    else track(p, q);
    if (!clean) return q;
    // What libvterm 0.1.4 lacks, acted on once it has the sequence.
    if (q - p == 2 && p[1] == 'c') {
        flush();
        target_.fullReset();
    } else if (q - p >= 3 && p[1] == '[') {
        const char final = q[-1];
        if (final == 'm' && TerminalPreScanner::faintAfterSgr(p + 2, size_t(q - p - 3))) {
            // Faint (libvterm's bold off ends it too, so it comes after).
            flush();
            target_.lanePen().attrs |= TermCell::kDim;
        } else if ((final == 'h' || final == 'l') && p[2] == '?' &&
                   TerminalPreScanner::modeListHas(p + 3, size_t(q - p - 4), TerminalPreScanner::kSynchronizedUpdate)) {
            flush();
            target_.synchronizedUpdate(final == 'h');
        }
    }
    return q;
}

// libvterm 0.1.4 keeps 16 parameters of a CSI and writes more over its own memory: those past
// the 16th never reach it (around the gap it still sees one sequence).
void TerminalFastLane::handOverCsi(const char* p, const char* q) {
    const char* from = p;
    for (const char* s = p; s < q;) {
        const char* esc = static_cast<const char*>(std::memchr(s, 0x1B, size_t(q - s)));
        if (!esc) break;
        if (esc + 1 >= q || esc[1] != '[') {
            s = esc + 1;
            continue;
        }
        int separators = 0;
        const char* cut = nullptr;
        const char* j = esc + 2;
        for (; j < q; ++j) {
            const unsigned b = uint8_t(*j);
            if ((b >= 0x40 && b <= 0x7E) || b == 0x1B || b == 0x18 || b == 0x1A) break;
            if ((b == ';' || b == ':') && ++separators == TerminalPreScanner::kMaxParameters) cut = j;
        }
        if (cut) {
            handOver(from, cut);
            from = j;
        }
        s = j;
    }
    handOver(from, q);
}

// A sequence with controls inside (libvterm runs them as it goes), or a second ESC (which starts
// over), or cancelled by CAN or SUB: what is left of it is tracked.
void TerminalFastLane::track(const char* from, const char* to) {
    std::string seq;
    for (const char* p = from; p < to; ++p) {
        const unsigned c = uint8_t(*p);
        if (c == 0x0E) gl_ = 1;
        else if (c == 0x0F) gl_ = 0;
        else if (c == 0x18 || c == 0x1A) seq.clear();
        else if (c == 0x1B) {
            if (!seq.empty()) trackEscape(seq.data(), seq.data() + seq.size());
            seq.assign(1, '\x1b');
        } else if (c >= 0x20 && c != 0x7F) seq.push_back(char(c));
    }
    if (seq.size() >= 2) trackEscape(seq.data(), seq.data() + seq.size());
}

// A control sequence that arrived in pieces, or one cut short: the modes it may have touched are
// assumed on, until a full reset.
void TerminalFastLane::assumeWorst() {
    insert_ = newline_ = origin_ = lrMargin_ = doubleWidth_ = protected_ = true;
    protectedUnknown_ = true;
    g0Plain_ = false;
    regionKnown_ = false;
}

// What a clean escape sequence handed to libvterm does to the modes the lane watches.
void TerminalFastLane::trackEscape(const char* p, const char* end) {
    const size_t n = size_t(end - p);
    if (n == 2) {
        switch (p[1]) {
        case 'c':
            reset();
            shift_ = 0;
            return;
        case 'N':
        case 'O': singleShift_ = true; return;
        case 'n': gl_ = 2; return;
        case 'o': gl_ = 3; return;
        default: return;
        }
    }
    if (n == 3 && p[1] >= '(' && p[1] <= '+') {
        // libvterm knows three sets besides UTF-8; any other leaves the set as it was.
        if (p[2] == 'B' || p[2] == 'A' || p[2] == '0') {
            sets_[p[1] - '('] = G0::Table;
            if (p[1] == '(') g0Plain_ = p[2] == 'B';
        }
        return;
    }
    if (n == 3 && p[1] == '#') {
        if (p[2] == '3' || p[2] == '4' || p[2] == '6') doubleWidth_ = true;
        return;
    }
    if (n < 3 || p[1] != '[') return;
    // CSI: leader, parameters, intermediates, final.
    const char* q = p + 2;
    const char leader = (*q >= 0x3C && *q <= 0x3F) ? *q++ : 0;
    const char* params = q;
    while (q < end - 1 && ((*q >= '0' && *q <= '9') || *q == ';' || *q == ':')) ++q;
    const size_t paramsLength = size_t(q - params);
    const char intermediate = q < end - 1 ? *q : 0;
    const char final = end[-1];
    long args[16];
    int count = 0;
    const bool parsed = TerminalCsi::parameters(params, paramsLength, args, count, 16);
    if ((final == 'h' || final == 'l') && !intermediate) {
        const bool on = final == 'h';
        if (!parsed) {
            // A mode list the lane cannot read may name any mode.
            if (leader == '?') origin_ = lrMargin_ = true;
            else if (!leader) insert_ = newline_ = true;
            return;
        }
        for (int k = 0; k < count; ++k) {
            if (leader == '?' && args[k] == 6) origin_ = on;
            else if (leader == '?' && args[k] == 69) lrMargin_ = on;
            else if (!leader && args[k] == 4) insert_ = on;
            else if (!leader && args[k] == 20) newline_ = on;
        }
        return;
    }
    if (final == 'r' && !leader && !intermediate) {
        if (!parsed || count == 0) {
            regionKnown_ = parsed;
            regionTop_ = 0;
            regionBottom_ = -1;
            return;
        }
        // As libvterm clamps it.
        const int rows = target_.laneRows();
        int top = int(args[0] == TerminalCsi::kMissing ? 1 : args[0]) - 1;
        int bottom = count < 2 || args[1] == TerminalCsi::kMissing ? -1 : int(args[1]);
        top = std::clamp(top, 0, rows);
        bottom = std::max(bottom, -1);
        if (top == 0 && bottom == rows) bottom = -1;
        else bottom = std::min(bottom, rows);
        if ((bottom > -1 ? bottom : rows) <= top) top = 0, bottom = -1;
        regionTop_ = top;
        regionBottom_ = bottom;
        regionKnown_ = true;
        return;
    }
    if (final == 'q' && intermediate == '"' && !leader) {
        const long v = parsed && count > 0 && args[0] != TerminalCsi::kMissing ? args[0] : 0;
        if (!parsed) protected_ = protectedUnknown_ = true;
        else if (v == 1) protected_ = true, protectedUnknown_ = false;
        else if (v == 0 || v == 2) protected_ = protectedUnknown_ = false;
    }
}

void TerminalFastLane::reset() {
    insert_ = newline_ = origin_ = lrMargin_ = doubleWidth_ = protected_ = protectedUnknown_ = false;
    g0Plain_ = true;
    sets_.fill(G0::Utf8);
    g0Dec_ = shiftDec_[0] = shiftDec_[1] = TerminalUtf8::Decoder{};
    gl_ = 0;
    singleShift_ = false;
    regionKnown_ = true;
    regionTop_ = 0;
    regionBottom_ = -1;
}

bool TerminalFastLane::csi(char final, const char* params, size_t length) {
    long args[16];
    int count = 0;
    switch (final) {
    case 'm': return sgr(params, length);
    case 'H':
    case 'f': {
        if (!TerminalCsi::parameters(params, length, args, count, 16)) return false;
        flush();
        const long r = args[0] == TerminalCsi::kMissing ? 1 : args[0];
        const long c = count < 2 || args[1] == TerminalCsi::kMissing ? 1 : args[1];
        moveTo(int(std::clamp<long>(r - 1, 0, target_.laneRows() - 1)),
               int(std::clamp<long>(c - 1, 0, target_.laneColumns() - 1)));
        // CUP ends a pending wrap even where it does not move: libvterm must hear of it.
        sure_ = true;
        moved_ = true;
        reportCursor();
        return true;
    }
    case 'K': {
        if (!TerminalCsi::parameters(params, length, args, count, 16) || count > 1) return false;
        const int cols = target_.laneColumns();
        int from, to;
        switch (args[0]) {
        case TerminalCsi::kMissing:
        case 0: from = col_, to = cols; break;
        case 1: from = 0, to = col_ + 1; break;
        case 2: from = 0, to = cols; break;
        default: return false;
        }
        flush();
        if (args[0] == TerminalCsi::kMissing || args[0] == 0) from = col_;
        else if (args[0] == 1) to = col_ + 1;
        reportCursor();
        if (to > from) target_.eraseInRow(row_, from, to);
        return true;
    }
    default: return false;
    }
}

bool TerminalFastLane::sgr(const char* params, size_t length) {
    if (length == 0 || (length == 1 && params[0] == '0')) {
        // The reset, after nearly every coloured word.
        flush();
        target_.lanePen() = TermPen{};
        penChanged_ = penReset_ = true;
        return true;
    }
    // Worked out on a copy first: a parameter the lane does not know leaves it all to libvterm.
    flush();
    TermPen pen = target_.lanePen();
    bool reset = false;
    if (!TerminalCsi::applySgr(params, length, pen, reset)) return false;
    target_.lanePen() = pen;
    penChanged_ = true;
    penReset_ = penReset_ || reset;
    return true;
}
