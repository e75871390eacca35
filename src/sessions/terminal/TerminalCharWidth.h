#pragma once

#include <cstdint>

// How many cells a code point takes when printed, by the same rules as libvterm's.
namespace TerminalCharWidth {
// 2 wide, 1 narrow, 0 a combining mark (or NUL), -1 a control character.
int width(uint32_t c);
bool isCombining(uint32_t c);
// The cells a character takes on its own (1 or 2); 0 for a combining mark or a control.
int spacingWidth(uint32_t c);
}  // namespace TerminalCharWidth
