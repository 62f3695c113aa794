// The part of a run between opening the two files and telling how it ended:
// the names, the switch's word, the conversion with its progress line. The
// command line and the browser page both run it, on their own streams.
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

// Converts with the palette, showing the progress line (and telling `also`
// of every row, where a caller wants more than the line), and returns how
// the conversion ended; the caller deals with its output, then tells it
// with finish().
Outcome convert_showing_progress(Console& console, const Palette& palette, InStream& input, OutStream& output,
                                 Progress also = {});

} // namespace kolvex
