#pragma once

#include <cstdint>

// How many cells a code point takes when printed, by the same rules as libvterm's.
namespace TerminalCharWidth {
// 2 wide, 1 narrow, 0 a combining mark (or NUL), -1 a control character.
int width(uint32_t c);
bool isCombining(uint32_t c);
}  // namespace TerminalCharWidth
