// What the library's callers (the C calls and the Python module) ask a
// palette by: not part of the command line, which has its own switch.
#pragma once

#include "pcx/palette.h"

namespace kolvex {

// The switch word where there is one (as the command line reads its third
// argument), else `brightness` palette steps, held to the range past which
// nothing changes.
Palette palette_for(const char* switch_word, int brightness);

} // namespace kolvex
