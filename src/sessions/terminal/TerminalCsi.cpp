/*
 * Splits a CSI's parameter bytes into numbers and applies SGR parameters to a TermPen. applySgr
 * reads up to 16 numbers with parameters(), then walks them in order; 38 and 48 hand their colour
 * sub-parameters to a helper that moves the index past what it used. Any unreadable or unknown
 * parameter makes the whole call fail, leaving the pen partly changed.
 */
#include "sessions/terminal/TerminalCsi.h"

namespace TerminalCsi {

bool parameters(const char* p, size_t n, long* args, int& count, int max) {
    count = 0;
    const char* const end = p + n;
    for (;;) {
        // Checked before each field is read, so a field past `max` fails rather than overflowing
        // `args`.
        if (count == max) return false;
        // A field with no digits keeps kMissing; the first digit turns it into 0 before it is
        // multiplied, so "12;;3" gives 12, kMissing, 3.
        long value = kMissing;
        const char* digits = p;
        while (p < end && unsigned(*p - '0') < 10u) {
            value = (value < 0 ? 0 : value) * 10 + (*p - '0');
            ++p;
        }
        // Both limits apply: "000001" fails on its six digits, "70000" on its value.
        if (p - digits > 5 || value > 65535) return false;
        args[count++] = value;
        if (p == end) return true;
        // A trailing ';' loops once more and stores kMissing, so "1;" gives 1, kMissing.
        if (*p++ != ';') return false;
    }
}

bool applySgr(const char* params, size_t length, TermPen& pen, bool& reset) {
    // As many as libvterm keeps: with more, it is libvterm's (after the cut it needs).
    long args[16];
    int count = 0;
    if (!parameters(params, length, args, count, 16)) return false;
    // `k` points at the 38 or 48; "38;5;196" moves it by 2 and "38;2;1;2;3" by 4, so the loop's
    // ++k lands on the next parameter.
    auto color = [&](int& k, uint32_t& into) {
        if (k + 1 >= count) return false;
        if (args[k + 1] == 5) {
            if (k + 2 >= count || args[k + 2] == kMissing || args[k + 2] > 255) return false;
            into = TermColor::indexed(uint8_t(args[k + 2]));
            k += 2;
            return true;
        }
        if (args[k + 1] == 2) {
            if (k + 4 >= count) return false;
            for (int i = 2; i <= 4; ++i)
                if (args[k + i] == kMissing || args[k + i] > 255) return false;
            into = TermColor::rgb(uint8_t(args[k + 2]), uint8_t(args[k + 3]), uint8_t(args[k + 4]));
            k += 4;
            return true;
        }
        return false;
    };
    auto setUnderline = [&](uint32_t v) {
        pen.attrs = (pen.attrs & ~TermCell::kUnderlineMask) | (v << TermCell::kUnderlineShift);
    };
    for (int k = 0; k < count; ++k) {
        const long a = args[k];
        // A missing parameter counts as 0, so ";1" resets the pen and then sets bold.
        if (a == kMissing || a == 0) {
            pen = TermPen{};
            reset = true;
        } else if (a == 1) pen.attrs |= TermCell::kBold;
        else if (a == 2) pen.attrs |= TermCell::kDim;
        else if (a == 3) pen.attrs |= TermCell::kItalic;
        else if (a == 4) setUnderline(1);
        else if (a == 5) pen.attrs |= TermCell::kBlink;
        else if (a == 7) pen.attrs |= TermCell::kReverse;
        else if (a == 9) pen.attrs |= TermCell::kStrike;
        else if (a == 21) setUnderline(2);
        else if (a == 22) pen.attrs &= ~(TermCell::kBold | TermCell::kDim);
        else if (a == 23) pen.attrs &= ~TermCell::kItalic;
        else if (a == 24) setUnderline(0);
        else if (a == 25) pen.attrs &= ~TermCell::kBlink;
        else if (a == 27) pen.attrs &= ~TermCell::kReverse;
        else if (a == 29) pen.attrs &= ~TermCell::kStrike;
        else if (a >= 30 && a <= 37) pen.fg = TermColor::indexed(uint8_t(a - 30));
        else if (a == 39) pen.fg = TermColor::kDefault;
        else if (a >= 40 && a <= 47) pen.bg = TermColor::indexed(uint8_t(a - 40));
        else if (a == 49) pen.bg = TermColor::kDefault;
        else if (a >= 90 && a <= 97) pen.fg = TermColor::indexed(uint8_t(a - 90 + 8));
        else if (a >= 100 && a <= 107) pen.bg = TermColor::indexed(uint8_t(a - 100 + 8));
        else if (a == 38) {
            if (!color(k, pen.fg)) return false;
        } else if (a == 48) {
            if (!color(k, pen.bg)) return false;
        } else return false;
    }
    return true;
}

}  // namespace TerminalCsi
