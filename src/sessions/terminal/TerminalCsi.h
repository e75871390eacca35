#pragma once

#include "sessions/terminal/TerminalGrid.h"

#include <cstddef>

// Control sequences read without libvterm.
namespace TerminalCsi {

constexpr long kMissing = -1;

// The parameters of a CSI: numbers separated by ';' (kMissing when empty). False when a ':' or
// anything else turns up, there are more than `max`, or a number gets too large to matter.
bool parameters(const char* p, size_t n, long* args, int& count, int max);

// An SGR's parameters applied to `pen` as libvterm would (with faint, which it lacks); `reset`
// is set when one of them resets the pen. False, and the pen in any state, for a parameter not
// known here.
bool applySgr(const char* params, size_t length, TermPen& pen, bool& reset);

}  // namespace TerminalCsi
