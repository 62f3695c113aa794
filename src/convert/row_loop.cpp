#include "convert/row_loop.h"

#include <array>

namespace kolvex {

Outcome check_and_write_header(InStream& input_stream, OutStream& output_stream, const Palette& palette,
                               RunContext& ctx)
{
    // A file shorter than a header is judged by the bytes it has.
    (void)read_pcx_header(input_stream, ctx.input_header);
    // A header that could not be read is not judged by what came of it.
    if (input_stream.read_error()) {
        return Outcome::read_failed;
    }
    if (const std::optional<Outcome> refusal = judge_header(ctx.input_header)) {
        return *refusal;
    }
    ctx.plan = plan_conversion(ctx.input_header);
    // Everything the rows need is allocated before the first byte goes out, so
    // that a run without it writes nothing at all.
    if (output_stream.capacity() < ctx.plan.output_buffer_bytes ||
        !ctx.scanline_store.allocate(ctx.plan.scanline_store_bytes) ||
        !ctx.plane_store.allocate(ctx.plan.plane_store_bytes) ||
        !ctx.decode_scratch.allocate(ctx.plan.decode_scratch_bytes)) {
        return Outcome::out_of_memory;
    }
    ctx.output_header = derive_output_header(ctx.input_header, ctx.plan, palette);
    write_pcx_header(output_stream, ctx.output_header);
    return Outcome::converted;
}

Outcome convert_rows(InStream& input_stream, OutStream& output_stream, RunContext& ctx, const CoderSet& coders,
                     Progress progress)
{
    const Plan& plan = ctx.plan;
    std::uint8_t* slots[kBlock];
    for (unsigned k = 0; k < kBlock; ++k) {
        slots[k] = ctx.scanline_store.data() + static_cast<std::size_t>(k) * plan.in_bytes_per_line;
    }
    std::uint8_t* const planes = ctx.plane_store.data();
    // Every decoder keeps of scanline k what is ever read of it.
    const std::array<std::uint32_t, kBlock>& keep = plan.slot_keep;

    bool complete = true;
    std::uint32_t scanline = 0;
    for (std::uint32_t row = 0; row <= plan.last_row; ++row) {
        for (unsigned k = 0; k < kBlock; ++k, ++scanline) {
            const Transfer t = plan.plain_data
                                   ? read_scanline(input_stream, slots[k], plan.scanline_bytes, keep[k])
                                   : coders.decode_scanline(input_stream, slots[k], plan.scanline_bytes, keep[k],
                                                            ctx.decode_scratch);
            // The last block may ask for up to three scanlines beyond the
            // image's height; only a declared one missing is a fault.
            if (t == Transfer::ended && scanline < plan.declared_scanlines) {
                complete = false;
            }
        }
        // A read error is no end of the data: no row is made of what could not be read.
        if (input_stream.read_error()) {
            return Outcome::read_failed;
        }
        coders.convert_block_row(slots, plan, planes);
        coders.encode_plane_lines(output_stream, planes, plan.out_bytes_per_line, kPlanes);
        if (output_stream.failed()) {
            return Outcome::write_failed;
        }
        if (progress.report != nullptr) {
            progress.report(progress.context, row, plan.last_row);
        }
    }
    return complete ? Outcome::converted : Outcome::input_incomplete;
}

} // namespace kolvex
