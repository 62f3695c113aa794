// The two steps convert_image takes, and what they share: for the core
// itself and for tests that look at one step alone.
#pragma once

#include "convert/convert.h"
#include "convert/plan.h"
#include "pcx/pcx_header.h"
#include "pcx/rle.h"
#include "pcx/zeroed_bytes.h"

namespace kolvex {

// Everything one run works on, allocated once the header is judged.
struct RunContext {
    PcxHeader input_header;
    PcxHeader output_header;
    Plan plan{};
    ZeroedBytes scanline_store;
    ZeroedBytes plane_store;
    DecodeScratch decode_scratch;
};

// The header step: reads and judges the input header from the start of the
// input; for an accepted one plans the run, allocates its stores (the same
// for every coder set), checks that the output's buffer is large enough,
// and writes the derived header. Returns converted once the header is written, or why it
// was not (read_failed, not_monochrome, damaged_header, out_of_memory): then nothing has
// been written.
Outcome check_and_write_header(InStream& input_stream, OutStream& output_stream, const Palette& palette,
                               RunContext& ctx);

// The row loop: every output row the plan declares, from four scanlines
// each, written as four plane lines. Stops at the first refused write.
// Returns converted, input_incomplete, read_failed or write_failed.
Outcome convert_rows(InStream& input_stream, OutStream& output_stream, RunContext& ctx, const CoderSet& coders,
                     Progress progress);

} // namespace kolvex
