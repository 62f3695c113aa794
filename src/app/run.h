#pragma once

#include "app/console.h"

namespace kolvex {

// One whole run of the program on its arguments; returns the exit code.
int run(int argc, const char* const* argv, Console& console);

} // namespace kolvex
