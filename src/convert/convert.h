// The whole conversion on streams, as one call: judge the input header,
// plan, size the stores, write the output header, convert every row, hand
// the output to its store. No files and no texts: the caller supplies the
// streams, the palette and what to do with the progress.
#pragma once

#include <cstdint>

#include "convert/coders.h"
#include "pcx/outcome.h"
#include "pcx/palette.h"
#include "pcx/stream.h"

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

// The one call. The streams stand at the start of the two files; the output
// is drained before the call returns. A write failure outranks a read
// failure, which outranks an incomplete input. All it needs is allocated before the first byte
// of output: out of memory leaves the output untouched.
Outcome convert_image(InStream& input_stream, OutStream& output_stream, const Palette& palette,
                      Progress progress = {}, const CoderSet& coders = default_coders());

} // namespace kolvex
