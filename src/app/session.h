// The part of a run between opening the two files and its exit code: the
// names, the switch's word, the conversion with its progress line, and how
// it ended. The command line and the browser page both run it, each on
// streams of its own.
#pragma once

#include "app/console.h"
#include "app/messages.h"
#include "convert/convert.h"
#include "pcx/outcome.h"
#include "pcx/palette.h"
#include "pcx/stream.h"

namespace kolvex {

// Shows the names and what the switch (the third argument, or nullptr)
// does; returns the palette it gives.
Palette show_names_and_switch(Console& console, const FileNames& names, const char* switch_argument);

// Converts with the palette, showing the progress line (and telling
// after_each_row of every row, where a caller wants more than the line),
// and returns how the conversion ended.
Outcome convert_showing_progress(Console& console, const Palette& palette, InStream& input, OutStream& output,
                                 Progress after_each_row = {});

// The session on the caller's streams. `io` gives them:
//   bool ready()            whether its buffers were allocated (else: out of memory)
//   InStream& input()       OutStream& output()
//   Outcome settle(Outcome) deals with the output once the conversion has
//                           ended (or never started: out_of_memory) and
//                           says how the run ended after all (a close that
//                           fails is a failed write)
// Returns the exit code.
template <class Io>
int run_session(Console& console, const FileNames& names, const char* switch_argument, Io& io,
                Progress after_each_row = {})
{
    const Palette palette = show_names_and_switch(console, names, switch_argument);
    const Outcome outcome = io.ready()
                                ? convert_showing_progress(console, palette, io.input(), io.output(), after_each_row)
                                : Outcome::out_of_memory;
    return report(console, io.settle(outcome), names);
}

} // namespace kolvex
