#include "sessions/terminal/TerminalPreScanner.h"

#include <algorithm>
#include <cstring>


// Colour arguments (38;5;n, 38;2;r;g;b and the colon forms) are skipped, their 2s are not SGR 2.
bool TerminalPreScanner::faintAfterSgr(const char* p, size_t n) {
    struct Param {
        int value;
        bool sub;
    };
    Param params[32];
    int count = 0;
    int value = -1;
    bool sub = false;
    for (size_t k = 0; k < n; ++k) {
        const char b = p[k];
        if (b >= '0' && b <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (b - '0');
            if (value > 65535) value = 65535;
        } else if (b == ';' || b == ':') {
            if (count < 32) params[count++] = {value, sub};
            value = -1;
            sub = b == ':';
        } else {
            return false;  // a private marker or an intermediate: not a plain SGR
        }
    }
    if (count < 32) params[count++] = {value, sub};
    bool faint = false;
    for (int k = 0; k < count; ++k) {
        if (params[k].sub) continue;
        const int v = params[k].value < 0 ? 0 : params[k].value;
        if (v == 0 || v == 22) faint = false;
        else if (v == 2) faint = true;
        else if ((v == 38 || v == 48 || v == 58) && k + 1 < count && !params[k + 1].sub)
            k += params[k + 1].value == 5 ? 2 : params[k + 1].value == 2 ? 4 : 0;
    }
    return faint;
}

// Whether a DECSET/DECRST parameter list ("1049;2026") holds `mode`.
bool TerminalPreScanner::modeListHas(const char* p, size_t n, int mode) {
    int value = 0;
    for (size_t k = 0; k <= n; ++k) {
        if (k == n || p[k] == ';') {
            if (value == mode) return true;
            value = 0;
        } else if (p[k] >= '0' && p[k] <= '9') {
            value = std::min(value * 10 + (p[k] - '0'), 1 << 20);
        } else {
            return false;
        }
    }
    return false;
}


void TerminalPreScanner::reset() {
    held_.clear();
    inOverlongString_ = false;
    inOverlongCsi_ = false;
}

void TerminalPreScanner::scan(QByteArrayView bytes, Sink& sink) {
    const char* p = bytes.data();
    size_t n = size_t(bytes.size());
    // A held sequence is completed from the front of the new bytes, a little at a time (twice
    // as much each round), so the rest of the read is not copied.
    while (!held_.isEmpty() && n > 0) {
        const size_t take = std::min(n, std::max<size_t>(64, size_t(held_.size())));
        QByteArray joined = std::move(held_);
        held_ = QByteArray();
        joined.append(p, qsizetype(take));
        p += take;
        n -= take;
        scanChunk(joined.constData(), size_t(joined.size()), sink);
    }
    if (n > 0) scanChunk(p, n, sink);
}

void TerminalPreScanner::scanChunk(const char* data, size_t size, Sink& sink) {
    size_t fed = 0;
    size_t i = 0;
    auto flushTo = [&](size_t end) {
        if (end > fed) sink.pass(data + fed, end - fed);
        fed = end;
    };
    auto findStringEnd = [&](size_t from, size_t& after) -> bool {
        // BEL or ST ends an OSC/DCS/APC string; ESC followed by anything else aborts it.
        for (size_t k = from; k < size; ++k) {
            const char b = data[k];
            if (b == '\a' || b == '\x18' || b == '\x1a') {
                after = k + 1;
                return true;
            }
            if (b == '\x1b') {
                if (k + 1 >= size) return false;
                after = data[k + 1] == '\\' ? k + 2 : k;
                return true;
            }
        }
        return false;
    };

    if (inOverlongCsi_) {
        // The rest of a control sequence too long to be one, skipped to its final byte.
        while (i < size) {
            const unsigned char b = static_cast<unsigned char>(data[i]);
            if (b == 0x1B) {  // the next sequence begins
                inOverlongCsi_ = false;
                break;
            }
            ++i;
            if ((b >= 0x40 && b <= 0x7E) || b == 0x18 || b == 0x1A) {
                inOverlongCsi_ = false;
                break;
            }
        }
        fed = i;
        if (inOverlongCsi_) return;
    }
    if (inOverlongString_) {
        size_t after;
        if (!findStringEnd(0, after)) {
            flushTo(size);
            return;
        }
        inOverlongString_ = false;
        i = after;
    }

    size_t holdFrom = size;
    if (light_) {
        // The sink reads the sequences itself: only one cut by the end of the read is held back.
        // The last ESC begins the last sequence (a string holds no ESC but the one ending it).
        const void* last = i < size ? memrchr(data + i, 0x1b, size - i) : nullptr;
        if (last) {
            const size_t start = size_t(static_cast<const char*>(last) - data);
            size_t j = start + 1;
            bool ends = true;
            if (j >= size) {
                ends = false;
            } else if (data[j] == '[') {
                ends = false;
                for (++j; j < size && !ends; ++j) {
                    const unsigned char b = static_cast<unsigned char>(data[j]);
                    ends = (b >= 0x40 && b <= 0x7E) || b == 0x18 || b == 0x1A;
                }
            } else if (data[j] == ']' || data[j] == 'P' || data[j] == '_' || data[j] == '^' || data[j] == 'X') {
                size_t after;
                ends = findStringEnd(j + 1, after);
            } else if (data[j] >= 0x20 && data[j] <= 0x2F) {
                ends = j + 1 < size;
            }
            if (!ends) holdFrom = start;
            if (!ends && start + 1 == size && start > i) {
                // An ESC at the very end may begin the ST of a string before it: the string is
                // held whole (libvterm loses the first part of one split between writes).
                const void* before = memrchr(data + i, 0x1b, start - i);
                if (before) {
                    const size_t from = size_t(static_cast<const char*>(before) - data);
                    const char c = from + 1 < start ? data[from + 1] : 0;
                    size_t after;
                    if ((c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') &&
                        !(findStringEnd(from + 2, after) && after <= start))
                        holdFrom = from;
                }
            }
        }
        i = size;
    }
    while (i < size) {
        const void* hit = std::memchr(data + i, 0x1b, size - i);
        if (!hit) break;
        const size_t start = size_t(static_cast<const char*>(hit) - data);
        size_t j = start + 1;
        if (j >= size) {
            holdFrom = start;
            break;
        }
        const char c = data[j];
        if (c == '[') {
            // Find the end of the CSI first; only an SGR that may hold a 2 is looked into.
            const size_t paramsFrom = j + 1;
            char final = 0;
            bool abandoned = false;
            for (++j; j < size; ++j) {
                const unsigned char b = static_cast<unsigned char>(data[j]);
                if (b >= 0x40 && b <= 0x7E) {
                    final = char(b);
                    break;
                }
                if (b == 0x1B || b == 0x18 || b == 0x1A) {
                    abandoned = true;
                    break;
                }
            }
            // libvterm 0.1.4 keeps 16 parameters and writes a 17th over its own memory, even in a
            // sequence that is then abandoned: the rest never reach it (passed around the gap,
            // the sequence stays one).
            const bool ends = final || abandoned;
            const bool many = ends && j - paramsFrom >= size_t(kMaxParameters);
            for (size_t k = paramsFrom, separators = 0; many && k < j; ++k) {
                if ((data[k] == ';' || data[k] == ':') && ++separators == size_t(kMaxParameters)) {
                    flushTo(k);
                    fed = j;
                    break;
                }
            }
            if (abandoned) {
                i = j;
                continue;
            }
            if (!final) {
                holdFrom = start;
                break;
            }
            i = j + 1;
            const size_t paramsLength = j - paramsFrom;
            if (final == 'm' && std::memchr(data + paramsFrom, '2', paramsLength) &&
                faintAfterSgr(data + paramsFrom, paramsLength)) {
                flushTo(i);
                sink.faint();
            } else if ((final == 'h' || final == 'l') && paramsLength >= 5 && data[paramsFrom] == '?' &&
                       modeListHas(data + paramsFrom + 1, paramsLength - 1, kSynchronizedUpdate)) {
                flushTo(i);
                sink.synchronizedUpdate(final == 'h');
            } else if (final == 'p' && paramsLength == 6 && std::memcmp(data + paramsFrom, "?2026$", 6) == 0) {
                // Asked whether synchronized updates are known: libvterm would say no.
                flushTo(start);
                fed = i;
                sink.synchronizedUpdateQueried();
            }
            continue;
        }
        if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X') {
            size_t after;
            if (!findStringEnd(j + 1, after)) {
                holdFrom = start;
                break;
            }
            i = after > start ? after : start + 1;
            continue;
        }
        if (c == 'c') {
            // Full reset: libvterm 0.1.4 resets its modes without telling, so the mirror does too.
            i = j + 1;
            flushTo(i);
            sink.fullReset();
            continue;
        }
        if (c >= 0x20 && c <= 0x2F) {  // ESC ( B and friends: one more byte
            if (j + 1 >= size) {
                holdFrom = start;
                break;
            }
            i = j + 2;
            continue;
        }
        i = j + 1;
    }

    if (holdFrom < size && size - holdFrom > kMaxHeldSequence) {
        if (data[holdFrom + 1] == '[') {
            // A control sequence this long is no sequence: it is dropped, to its end.
            flushTo(holdFrom);
            inOverlongCsi_ = true;
            return;
        }
        // A string not worth waiting for: libvterm has it and the scan skips to its end.
        flushTo(size);
        inOverlongString_ = true;
        return;
    }
    if (holdFrom == size) {
        // libvterm 0.1.4 also mangles a UTF-8 character split between two writes.
        for (size_t back = 1; back <= 3 && back <= size; ++back) {
            const auto b = static_cast<unsigned char>(data[size - back]);
            if ((b & 0xC0) == 0x80) continue;  // continuation byte
            const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
            if (need > back) holdFrom = size - back;
            break;
        }
    }
    flushTo(holdFrom);
    if (holdFrom < size) held_ = QByteArray(data + holdFrom, qsizetype(size - holdFrom));
}
