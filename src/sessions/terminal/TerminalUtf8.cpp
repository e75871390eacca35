/*
 * Reproduces a lenient UTF-8 decoder byte for byte, so that text written locally turns into the
 * same code points the emulator would produce. wholeCharacter accepts only a complete, well-formed
 * sequence of two to four bytes. step pushes one byte through a Decoder, whose remaining, total
 * and cp fields carry a partly read character from one call to the next. cutCharacter scans
 * backwards to find a character left incomplete at the end of a buffer.
 */
#include "sessions/terminal/TerminalUtf8.h"

namespace TerminalUtf8 {

// Lead bytes C0, C1 and F5 and above are rejected here, so a two-byte lead cannot be overlong. The
// caller must pass s < end, because p[0] is read before any length check. For example, E2 82 AC
// gives len 3 and v 0x20AC.
int wholeCharacter(const char* s, const char* end, uint32_t& cp) {
    const auto* p = reinterpret_cast<const unsigned char*>(s);
    const unsigned c = p[0];
    int len;
    uint32_t v;
    if (c >= 0xC2 && c < 0xE0) len = 2, v = c & 0x1F;
    else if (c >= 0xE0 && c < 0xF0) len = 3, v = c & 0x0F;
    else if (c >= 0xF0 && c < 0xF5) len = 4, v = c & 0x07;
    else return 0;
    if (end - s < len) return 0;
    for (int k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (p[k] & 0x3F);
    }
    if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF))) return 0;
    if ((v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF) return 0;
    cp = v;
    return len;
}

// An ASCII byte first emits U+FFFD for any character still owed, then the byte itself. A stray
// continuation byte gives U+FFFD when remaining is 0, and nothing when it is -1.
int step(Decoder& d, unsigned c, uint32_t out[2]) {
    int n = 0;
    if (c < 0x80) {
        if (d.remaining) out[n++] = 0xFFFD;
        out[n++] = c;
        d.remaining = 0;
        return n;
    }
    if (c < 0xC0) {
        if (d.remaining <= 0) {
            if (d.remaining == 0) out[n++] = 0xFFFD;
            return n;
        }
        d.cp = (d.cp << 6) | (c & 0x3F);
        if (--d.remaining) return n;
        // These are the smallest code points allowed for each length, so overlong forms become
        // U+FFFD. For example, C0 80 gives total 2 and cp 0, which is below 0x80.
        static constexpr uint32_t kLeast[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
        uint32_t v = d.cp;
        if (d.total >= 2 && d.total <= 6 && v < kLeast[d.total]) v = 0xFFFD;
        if ((v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF) v = 0xFFFD;
        out[n++] = v;
        return n;
    }
    int total;
    if (c < 0xE0) total = 2;
    else if (c < 0xF0) total = 3;
    else if (c < 0xF8) total = 4;
    else if (c < 0xFC) total = 5;
    else if (c < 0xFE) total = 6;
    else {
        // FE and FF give U+FFFD at once and leave the decoder state untouched.
        out[n++] = 0xFFFD;
        return n;
    }
    // A new lead byte that arrives while a character is unfinished flushes that character as
    // U+FFFD before starting the new one.
    if (d.remaining > 0) out[n++] = 0xFFFD;
    // Shifting 0x7F right by total keeps the lead byte's payload bits: 0x1F for total 2, 0x0F for
    // total 3.
    d.cp = c & (0x7Fu >> total);
    d.total = total;
    d.remaining = total - 1;
    return n;
}

// For "ab" E2 82, the scan counts one continuation byte, reaches E2 (total 3) and returns E2's
// position. Any ASCII byte found first means no character is cut, so it returns nullptr.
const char* cutCharacter(const char* from, const char* to) {
    int continuations = 0;
    bool replaced = false;
    for (const char* q = to - 1; q >= from; --q) {
        const unsigned c = uint8_t(*q);
        if (c < 0x80) return nullptr;
        if (c < 0xC0) {
            ++continuations;
            continue;
        }
        if (c >= 0xFE) {
            replaced = true;
            continue;
        }
        const int total = c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : c < 0xFC ? 5 : 6;
        // Enough continuation bytes follow the lead, so the last character is complete.
        if (continuations >= total - 1) return nullptr;
        return replaced ? to : q;
    }
    return nullptr;
}

}  // namespace TerminalUtf8
