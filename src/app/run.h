#pragma once

#include "app/console.h"

namespace kolvex {

// One whole run of the program on its arguments; returns the exit code.
int run(int argc, const char* const* argv, Console& console);

// The process around a run: its set-up, where the texts go, out of memory
// however it shows, the line end a terminal's prompt wants. Every
// platform's entry point calls it with the arguments in UTF-8 or as bytes.
int program(int argc, const char* const* argv);

} // namespace kolvex
