#include "convert/block_convert.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "pcx/rle.h"
#include "pcx/words.h"

namespace kolvex {
namespace {

constexpr std::uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0FULL;
using words::kEveryByte;
using words::load_be64;

// Number of set bits in every nibble (0..4), in place.
std::uint64_t nibble_counts(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555ULL;
    return (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
}

// Byte lanes holding block counts 0..16 become lanes of levels 0..15.
std::uint64_t levels_of_counts(std::uint64_t counts)
{
    const std::uint64_t nonzero = ((counts + 0x7F * kEveryByte) >> 7) & kEveryByte;
    return counts - nonzero;
}

// Swaps the bits selected by mask with the bits `shift` places above them.
std::uint64_t delta_swap(std::uint64_t x, unsigned shift, std::uint64_t mask)
{
    const std::uint64_t t = ((x >> shift) ^ x) & mask;
    return x ^ t ^ (t << shift);
}

// Sixteen 4-bit levels (nibble n holds column 15 - n) become four 16-bit
// plane words (bits 16p to 16p + 15 hold bit p of every level, column 0
// most significant): bit 4n + p moves to bit 16p + n, a rotation of the bit
// index done as four swaps of index bits.
std::uint64_t levels_to_planes(std::uint64_t levels)
{
    levels = delta_swap(levels, 3, 0x0A0A0A0A0A0A0A0AULL);
    levels = delta_swap(levels, 6, 0x00CC00CC00CC00CCULL);
    levels = delta_swap(levels, 12, 0x0000F0F00000F0F0ULL);
    return delta_swap(levels, 24, 0x00000000FF00FF00ULL);
}

// Sixteen output columns from eight bytes of each slot: the levels of the
// columns as 16 nibbles, column 0 most significant.
std::uint64_t sixteen_levels(const std::uint64_t w[kBlock])
{
    // Two slots' nibble counts add up to at most 8 and still fit a nibble.
    const std::uint64_t upper = nibble_counts(w[0]) + nibble_counts(w[1]);
    const std::uint64_t lower = nibble_counts(w[2]) + nibble_counts(w[3]);
    const std::uint64_t even = ((upper >> 4) & kLowNibbles) + ((lower >> 4) & kLowNibbles);
    const std::uint64_t odd = (upper & kLowNibbles) + (lower & kLowNibbles);
    return (levels_of_counts(even) << 4) | levels_of_counts(odd);
}

} // namespace

void ZeroedBytes::allocate(std::size_t n)
{
    bytes_.reset(static_cast<std::uint8_t*>(std::calloc(n == 0 ? 1 : n, 1)));
    if (!bytes_) {
        throw std::bad_alloc();
    }
}

void RunContext::allocate_stores()
{
    const std::uint32_t in_bpl = input_header.BytesPerLine;
    scanline_store.allocate(static_cast<std::size_t>(kBlock - 1) * in_bpl + scanline_bytes(input_header));
    plane_store.allocate(static_cast<std::size_t>(kBlock) * output_header.BytesPerLine + kEncodeReadSlack);
    decode_scratch.allocate(decode_scratch_bytes(input_header));
}

void convert_block(const std::uint8_t* const slots[kBlock], const BlockGeometry& g, std::uint8_t* planes)
{
    // Columns that see input pixels at all; the rest are level 0 in every
    // row, and the plane store has held zeros there from the start.
    const std::uint32_t active = std::min(g.last_column + 1, 2 * g.in_bpl);
    const std::uint32_t groups = active / 16;
    std::uint64_t w[kBlock];
    auto emit = [&](std::uint32_t group, std::uint64_t levels, std::uint32_t keep, std::uint32_t bytes) {
        const std::uint64_t plane_words = levels_to_planes(levels);
        for (unsigned p = 0; p < 4; ++p) {
            const auto bits = static_cast<std::uint32_t>(plane_words >> (16 * p)) & keep;
            std::uint8_t* line = planes + static_cast<std::size_t>(p) * g.out_bpl + static_cast<std::size_t>(group) * 2;
            line[0] = static_cast<std::uint8_t>(bits >> 8);
            if (bytes > 1) {
                line[1] = static_cast<std::uint8_t>(bits);
            }
        }
    };
    for (std::uint32_t m = 0; m < groups; ++m) {
        for (unsigned k = 0; k < kBlock; ++k) {
            w[k] = load_be64(slots[k] + static_cast<std::size_t>(m) * 8);
        }
        emit(m, sixteen_levels(w), 0xFFFF, 2);
    }
    const std::uint32_t rest = active % 16;
    if (rest != 0) {
        // The last group reads only the slot bytes it has and keeps only the
        // columns it owns.
        const std::uint32_t have = (rest + 1) / 2;
        for (unsigned k = 0; k < kBlock; ++k) {
            std::uint8_t tail[8] = {};
            std::memcpy(tail, slots[k] + static_cast<std::size_t>(groups) * 8, have);
            w[k] = load_be64(tail);
        }
        emit(groups, sixteen_levels(w), 0xFFFFU << (16 - rest) & 0xFFFFU, rest > 8 ? 2 : 1);
    }
}

namespace reference {

void convert_block(const std::uint8_t* const slots[kBlock], const BlockGeometry& g, std::uint8_t* planes)
{
    const std::uint64_t pixels = 8ULL * g.in_bpl;
    for (std::uint32_t c = 0; c <= g.last_column; ++c) {
        unsigned count = 0;
        for (unsigned k = 0; k < kBlock; ++k) {
            for (std::uint32_t x = kBlock * c; x < kBlock * c + kBlock; ++x) {
                if (x < pixels) {
                    count += get_pixel(slots[k], x);
                }
            }
        }
        put_level(planes, g.out_bpl, c, kLevelOfCount[count]);
    }
}

} // namespace reference

namespace {

void show_progress(ConsoleSink& console, std::uint32_t row, std::uint32_t last_row)
{
    // A single row has nothing to divide by: it is the whole image.
    const std::uint32_t percent = last_row == 0 ? 100 : row * 100 / last_row;
    char line[] = "\r  0% konvertiert";
    line[1] = percent >= 100 ? static_cast<char>('0' + percent / 100) : ' ';
    line[2] = percent >= 10 ? static_cast<char>('0' + percent / 10 % 10) : ' ';
    line[3] = static_cast<char>('0' + percent % 10);
    console.text({line, sizeof line - 1});
}

} // namespace

RowsOutcome convert_rows(InStream& input_stream, OutStream& output_stream, RunContext& ctx, ConsoleSink& console,
                         Method method)
{
    const PcxHeader& in = ctx.input_header;
    const PcxHeader& out = ctx.output_header;
    const BlockGeometry geometry{in.BytesPerLine, out.HDpi, out.BytesPerLine};
    const std::uint32_t last_row = out.VDpi;
    const std::uint32_t declared_scanlines = static_cast<std::uint32_t>(in.Ymax - in.Ymin) + 1;

    std::uint8_t* slots[kBlock];
    for (unsigned k = 0; k < kBlock; ++k) {
        slots[k] = ctx.scanline_store.data() + static_cast<std::size_t>(k) * in.BytesPerLine;
    }

    RowsOutcome outcome;
    std::uint32_t scanline = 0;
    for (std::uint32_t row = 0; row <= last_row; ++row) {
        for (unsigned k = 0; k < kBlock; ++k, ++scanline) {
            const Transfer t = method == Method::fast
                                   ? decode_scanline(in, input_stream, slots[k], ctx.decode_scratch.data())
                                   : reference::decode_scanline(in, input_stream, slots[k]);
            // The last block may ask for up to three scanlines beyond the
            // image's height; only a declared one missing is a fault.
            if (t == Transfer::ended && scanline < declared_scanlines) {
                outcome.input_complete = false;
            }
        }
        if (method == Method::fast) {
            convert_block(slots, geometry, ctx.plane_store.data());
            encode_plane_lines(out, output_stream, ctx.plane_store.data());
        } else {
            reference::convert_block(slots, geometry, ctx.plane_store.data());
            reference::encode_plane_lines(out, output_stream, ctx.plane_store.data());
        }
        if (output_stream.failed()) {
            outcome.write_failed = true;
            return outcome;
        }
        show_progress(console, row, last_row);
    }
    return outcome;
}

} // namespace kolvex
