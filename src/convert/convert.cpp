/*
 * Runs the header step, then the row loop, over one shared context; a refused header ends the run
 * before any row is read.
 */
#include "convert/convert.h"

#include "convert/row_loop.h"

namespace kolvex {

Outcome convert_image(InStream& input_stream, OutStream& output_stream, const Palette& palette,
                      Progress progress, const CoderSet& coders)
{
    RunContext ctx;
    const Outcome header = check_and_write_header(input_stream, output_stream, palette, ctx);
    if (header != Outcome::converted) {
        return header;
    }
    const Outcome outcome = convert_rows(input_stream, output_stream, ctx, coders, progress);
    // Must precede failed(): bytes still buffered can be refused as late as this.
    output_stream.drain();
    if (output_stream.failed()) {
        return Outcome::write_failed;
    }
    if (input_stream.read_error()) {
        return Outcome::read_failed;
    }
    return outcome;
}

} // namespace kolvex
