// The word-wise block conversion: sixteen output columns from eight bytes
// of each slot, counted nibble by nibble in one 64-bit word.
#include "convert/block_convert.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "pcx/words.h"

namespace kolvex {
namespace {

using words::kEveryByte;
using words::load_be64;

constexpr std::uint64_t kLowNibbles = 0x0F0F0F0F0F0F0F0FULL;

// Number of set bits in every nibble (0..4), in place.
std::uint64_t nibble_counts(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555ULL;
    return (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
}

// Byte lanes holding block counts 0..16 become lanes of levels 0..15: one
// less, but never below 0.
constexpr std::uint64_t levels_of_counts(std::uint64_t counts)
{
    const std::uint64_t nonzero = ((counts + 0x7F * kEveryByte) >> 7) & kEveryByte;
    return counts - nonzero;
}

// The arithmetic above is the table's rule, for every count in every lane.
constexpr bool levels_follow_the_table()
{
    for (unsigned count = 0; count < kLevelOfCount.size(); ++count) {
        for (unsigned lane = 0; lane < 8; ++lane) {
            // The count in one lane, its complement in the next one up.
            const unsigned next = (lane + 1) % 8;
            const std::uint64_t levels =
                levels_of_counts(std::uint64_t{count} << (8 * lane) | std::uint64_t{16 - count} << (8 * next));
            if ((levels >> (8 * lane) & 0xFF) != kLevelOfCount[count] ||
                (levels >> (8 * next) & 0xFF) != kLevelOfCount[16 - count]) {
                return false;
            }
        }
    }
    return true;
}
static_assert(levels_follow_the_table(), "the word-wise levels must be kLevelOfCount's");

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

void word::convert_block_row_from(const std::uint8_t* const slots[kBlock], const Plan& plan, std::uint8_t* planes,
                                std::uint32_t first_group)
{
    // Columns that see input pixels at all; the rest are level 0 in every
    // row, and the plane store has held zeros there from the start.
    const std::uint32_t active = std::min(plan.last_column + 1, 2 * plan.in_bytes_per_line);
    const std::uint32_t groups = active / 16;
    std::uint64_t w[kBlock];
    auto emit = [&](std::uint32_t group, std::uint64_t levels, std::uint32_t keep, std::uint32_t bytes) {
        const std::uint64_t plane_words = levels_to_planes(levels);
        for (unsigned p = 0; p < kPlanes; ++p) {
            const auto bits = static_cast<std::uint32_t>(plane_words >> (16 * p)) & keep;
            std::uint8_t* line = planes + static_cast<std::size_t>(p) * plan.out_bytes_per_line + static_cast<std::size_t>(group) * 2;
            line[0] = static_cast<std::uint8_t>(bits >> 8);
            if (bytes > 1) {
                line[1] = static_cast<std::uint8_t>(bits);
            }
        }
    };
    for (std::uint32_t m = first_group; m < groups; ++m) {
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

void word::convert_block_row(const std::uint8_t* const slots[kBlock], const Plan& plan, std::uint8_t* planes)
{
    convert_block_row_from(slots, plan, planes, 0);
}

} // namespace kolvex
