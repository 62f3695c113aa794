#include "convert/row_loop.h"

#include <array>
#include <cstring>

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

    // A block row whose input bytes are those the row before took (the
    // repeated rows of line art, a page's white margins), or that has no
    // input left at all (past the end of a cut file), makes the slots and so
    // the plane lines the row before made: its bytes are passed over and
    // the row before's encoding is written again, without decoding,
    // counting or encoding. The
    // bytes the row before took are compared where they still are, in the
    // input's buffer; a decoder takes the same bytes from the same bytes.
    struct Before {
        const std::uint8_t* bytes = nullptr;
        std::size_t length = 0;
        std::uint64_t buffer = 0;
        bool comparable = false; // whole, in one buffer, every scanline complete
    } before;

    // The encoded bytes of a repeated row, kept in the decoders' scratch
    // (which no decoder touches while rows repeat) where they fit, so that
    // further repetitions write them again without encoding; 0: none kept.
    std::size_t repeated = 0;
    const auto refuse = [](void*, std::span<const std::uint8_t>) { return false; };

    bool complete = true;
    std::uint32_t scanline = 0;
    for (std::uint32_t row = 0; row <= plan.last_row; ++row) {
        bool same = false;
        if (row != 0) {
            if (input_stream.cur == input_stream.end && !input_stream.refill()) {
                same = !input_stream.read_error();
                if (scanline < plan.declared_scanlines) {
                    complete = false; // a declared scanline is missing
                }
            } else if (before.comparable && before.buffer == input_stream.buffer_number() &&
                       static_cast<std::size_t>(input_stream.end - input_stream.cur) >= before.length &&
                       std::memcmp(input_stream.cur, before.bytes, before.length) == 0) {
                input_stream.cur += before.length;
                same = true;
            }
        }
        if (same) {
            scanline += kBlock;
            if (repeated != 0) {
                output_stream.write({ctx.decode_scratch.data(), repeated});
            } else {
                OutStream kept({ctx.decode_scratch.data(), ctx.decode_scratch.size()}, refuse, nullptr);
                coders.encode_plane_lines(kept, planes, plan.out_bytes_per_line, kPlanes);
                if (kept.failed()) { // too long to keep: written as it is encoded
                    coders.encode_plane_lines(output_stream, planes, plan.out_bytes_per_line, kPlanes);
                } else {
                    repeated = static_cast<std::size_t>(kept.cur - ctx.decode_scratch.data());
                    output_stream.write({ctx.decode_scratch.data(), repeated});
                }
            }
        } else {
            repeated = 0;
            const std::uint8_t* const first = input_stream.cur;
            const std::uint64_t buffer = input_stream.buffer_number();
            bool whole = true;
            for (unsigned k = 0; k < kBlock; ++k, ++scanline) {
                const Transfer t = plan.plain_data
                                       ? read_scanline(input_stream, slots[k], plan.scanline_bytes, keep[k])
                                       : coders.decode_scanline(input_stream, slots[k], plan.scanline_bytes, keep[k],
                                                                ctx.decode_scratch);
                whole = whole && t == Transfer::complete;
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
            before = {first, static_cast<std::size_t>(input_stream.cur - first), buffer,
                      whole && buffer == input_stream.buffer_number() && input_stream.cur != first};
            coders.convert_block_row(slots, plan, planes);
            coders.encode_plane_lines(output_stream, planes, plan.out_bytes_per_line, kPlanes);
        }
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
