// The block conversion: every 4 x 4 block of input pixels becomes one output
// pixel whose grey level follows from how many of the 16 pixels are set.
//
// Scanline store: four slots, slot k starting k * input BytesPerLine bytes
// in; each slot receives what is ever read of its scanline (its planes,
// running on into the next slots, as far as they reach), and only the
// first plane of each slot is looked at.
// Plane-line store: the four plane lines of one output row, plane p starting
// p * output BytesPerLine bytes in; bit p of a level goes to plane p.
// Pixel x of a line is bit 7 - (x mod 8) of byte x / 8.
#pragma once

#include <array>
#include <cstdint>

#include "convert/plan.h"
#include "pcx/v128.h"
#include "pcx/x86_vector.h"

namespace kolvex {

// Grey level of a block by its number of set pixels: none and one share
// black, every further pixel is one level lighter. The word-wise conversion
// computes the same rule arithmetically and is checked against this table
// when it is compiled.
inline constexpr std::array<std::uint8_t, kBlock * kBlock + 1> kLevelOfCount = {
    0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
};

inline unsigned get_pixel(const std::uint8_t* line, std::uint32_t x)
{
    return (line[x / 8] >> (7 - x % 8)) & 1U;
}

inline void set_pixel(std::uint8_t* line, std::uint32_t x, unsigned bit)
{
    const auto mask = static_cast<std::uint8_t>(0x80U >> (x % 8));
    line[x / 8] = static_cast<std::uint8_t>(bit ? (line[x / 8] | mask) : (line[x / 8] & ~mask));
}

// Sets pixel x of the four plane lines (each plane_bytes long) to the level.
inline void put_level(std::uint8_t* planes, std::uint32_t plane_bytes, std::uint32_t x, unsigned level)
{
    for (unsigned p = 0; p < kPlanes; ++p) {
        set_pixel(planes + static_cast<std::size_t>(p) * plane_bytes, x, (level >> p) & 1U);
    }
}

// The block conversions of every set, each set in a namespace of its own
// (word, avx2, v128, reference), each with the contract given here for the word
// set.
namespace word {

// Converts the whole row of blocks the four slots hold into the plane-line
// store, eight slot bytes at a time. Input pixels at or beyond
// 8 * in_bytes_per_line count as not set; the bits after last_column are
// left alone. Reads only the first in_bytes_per_line bytes of each slot.
void convert_block_row(const std::uint8_t* const slots[kBlock], const Plan& plan, std::uint8_t* planes);

// The same from output column 16 * first_group on: a faster set converts
// the columns before it and leaves the rest of the row to this.
void convert_block_row_from(const std::uint8_t* const slots[kBlock], const Plan& plan, std::uint8_t* planes,
                            std::uint32_t first_group);

} // namespace word

#if KOLVEX_X86_VECTOR_SETS
namespace avx2 {
void convert_block_row(const std::uint8_t* const slots[kBlock], const Plan& plan, std::uint8_t* planes);
} // namespace avx2
#endif

#if KOLVEX_V128_SET
namespace v128 {
void convert_block_row(const std::uint8_t* const slots[kBlock], const Plan& plan, std::uint8_t* planes);
} // namespace v128
#endif

// Pixel by pixel, as plainly as the rule: what every faster set is checked
// against (tests, fuzzers and benchmarks only).
namespace reference {
void convert_block_row(const std::uint8_t* const slots[kBlock], const Plan& plan, std::uint8_t* planes);
} // namespace reference

} // namespace kolvex
