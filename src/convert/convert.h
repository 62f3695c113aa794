// The whole conversion on streams, as one call: judge the input header,
// plan, size the stores, write the output header, convert every row, hand
// the output to its store. No files and no texts: the caller supplies the
// streams, the palette and what to do with the progress.
#pragma once

#include <cstdint>

#include "convert/coders.h"
#include "convert/plan.h"
#include "pcx/outcome.h"
#include "pcx/palette.h"
#include "pcx/pcx_header.h"
#include "pcx/rle.h"
#include "pcx/stream.h"
#include "pcx/zeroed_bytes.h"

namespace kolvex {

// Called after every output row with the row's index and the last row's: a
// plain function and the context it is handed (no report: nothing called).
struct Progress {
    void (*report)(void* context, std::uint32_t row, std::uint32_t last_row) = nullptr;
    void* context = nullptr;
};

// A Progress that calls f(row, last_row); f must outlive the conversion.
template <class F>
Progress progress_to(F& f)
{
    return {[](void* context, std::uint32_t row, std::uint32_t last_row) { (*static_cast<F*>(context))(row, last_row); },
            &f};
}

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
// input; for an accepted one plans the run, allocates its stores for the
// coders, checks that the output's buffer is large enough, and writes the
// derived header. Returns converted once the header is written, or why it
// was not (not_monochrome, damaged_header, out_of_memory): then nothing has
// been written.
Outcome check_and_write_header(InStream& input_stream, OutStream& output_stream, const Palette& palette,
                                     const CoderSet& coders, RunContext& ctx);

// The row loop: every output row the plan declares, from four scanlines
// each, written as four plane lines. Stops at the first refused write.
// Returns converted, input_incomplete or write_failed.
Outcome convert_rows(InStream& input_stream, OutStream& output_stream, RunContext& ctx, const CoderSet& coders,
                     Progress progress);

// The one call. The streams stand at the start of the two files; the output
// is drained before the call returns. A write failure outranks an
// incomplete input. Everything it allocates is had before the first byte
// of output: out of memory leaves the output untouched.
Outcome convert_image(InStream& input_stream, OutStream& output_stream, const Palette& palette,
                      Progress progress = {}, const CoderSet& coders = default_coders());

} // namespace kolvex
