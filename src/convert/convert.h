// The whole conversion on streams, as one call: judge the input header,
// plan, size the stores, write the output header, convert every row, hand
// the output to its store. No files and no texts: the caller supplies the
// streams, the palette and what to do with the progress.
#pragma once

#include <cstdint>
#include <functional>

#include "convert/coders.h"
#include "convert/plan.h"
#include "pcx/palette.h"
#include "pcx/pcx_header.h"
#include "pcx/rle.h"
#include "pcx/stream.h"
#include "pcx/zeroed_bytes.h"

namespace kolvex {

enum class Outcome : std::uint8_t {
    converted,        // every row written, every declared scanline read
    not_monochrome,   // not a PCX image, or more than one bit per pixel; nothing written
    damaged_header,   // monochrome, but the header describes no image; nothing written
    input_incomplete, // the image data ended early (or could not be read); every row is still written
    write_failed,     // the output refused bytes; the conversion stopped there
    out_of_memory,    // the stores could not be had; nothing written
};

// Called after every output row with the row's index and the last row's.
using Progress = std::function<void(std::uint32_t row, std::uint32_t last_row)>;

// Everything one run works on, allocated once the header is judged.
struct RunContext {
    PcxHeader input_header;
    PcxHeader output_header;
    Plan plan{};
    ZeroedBytes scanline_store;
    ZeroedBytes plane_store;
    DecodeScratch decode_scratch{0};
};

// The header step: reads and judges the input header from the start of the
// input; for an accepted one plans the run, sizes its stores for the coders
// (which may throw std::bad_alloc, before anything is written) and writes
// the derived header. Nothing is written for a refused header.
HeaderVerdict check_and_write_header(InStream& input_stream, OutStream& output_stream, const Palette& palette,
                                     const CoderSet& coders, RunContext& ctx);

// The row loop: every output row the plan declares, from four scanlines
// each, written as four plane lines. Stops at the first refused write.
// Returns converted, input_incomplete or write_failed.
Outcome convert_rows(InStream& input_stream, OutStream& output_stream, RunContext& ctx, const CoderSet& coders,
                     const Progress& progress);

// The one call. The streams stand at the start of the two files; the output
// is drained before the call returns. A write failure outranks an
// incomplete input.
Outcome convert_image(InStream& input_stream, OutStream& output_stream, const Palette& palette,
                      const Progress& progress = {}, const CoderSet& coders = default_coders());

} // namespace kolvex
