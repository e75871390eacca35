#pragma once

#include <cstdint>

// UTF-8 as libvterm 0.1.4 decodes it, malformed input and all: text the lane writes itself must
// come out as the code points libvterm would have made of it.
namespace TerminalUtf8 {

// libvterm's decoder: what it still owes to the character under way.
struct Decoder {
    int remaining = 0;  // -1: unknown
    int total = 0;
    uint32_t cp = 0;
};

// One byte through the decoder; the code points it gives out (up to two).
int step(Decoder& d, unsigned byte, uint32_t out[2]);

// A whole, well-formed character of two to four bytes that the decoder, between characters,
// gives out as itself: its length, or 0.
int wholeCharacter(const char* s, const char* end, uint32_t& cp);

// Where a character left cut short at the end of [from, to) begins, for a decoder between
// characters at `from`: nullptr when there is none; `to` when the cut one holds a byte that makes
// U+FFFD on its own (so it cannot be handed over alone).
const char* cutCharacter(const char* from, const char* to);

}  // namespace TerminalUtf8
