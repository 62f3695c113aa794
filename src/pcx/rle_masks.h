// Masks over 64 packet bytes that start at a packet, shared by the vector
// sets: bit i of a mask stands for byte i. Plain integer arithmetic, so the
// checks below run at compile time.
#pragma once

#include <cstdint>

namespace kolvex::rle_masks {

// Among bytes that start at a packet, with bit i of `high` set where byte i
// is 0xC0 or more: the values, the bytes right after a run byte that is not
// a value itself. A stretch of high bytes that starts at a packet holds run
// bytes and values by turns, so what matters is whether a stretch starts on
// an even or an odd byte: the odd and even sequences of escaped characters
// in JSON text, found with one addition.
constexpr std::uint64_t values_among(std::uint64_t high)
{
    constexpr std::uint64_t even = 0x5555555555555555ULL;
    const std::uint64_t follows = high << 1;
    const std::uint64_t odd_starts = high & ~even & ~follows;
    const std::uint64_t even_sequences = odd_starts + high;
    return (even ^ (even_sequences << 1)) & follows;
}

// The same, byte by byte, for checking.
constexpr std::uint64_t values_one_by_one(std::uint64_t high)
{
    std::uint64_t values = 0;
    bool start = true;
    for (unsigned i = 0; i < 64; ++i) {
        if (!start) {
            values |= std::uint64_t{1} << i;
            start = true;
        } else if (((high >> i) & 1U) != 0) {
            start = false;
        }
    }
    return values;
}
static_assert(values_among(0x1ULL) == values_one_by_one(0x1ULL));
static_assert(values_among(0xFFFFFFFFFFFFFFFFULL) == values_one_by_one(0xFFFFFFFFFFFFFFFFULL));
static_assert(values_among(0x8000000000000000ULL) == values_one_by_one(0x8000000000000000ULL));
static_assert(values_among(0x0F0F3C3C7E7E5555ULL) == values_one_by_one(0x0F0F3C3C7E7E5555ULL));
static_assert(values_among(0xAAAAAAAAF0E1C387ULL) == values_one_by_one(0xAAAAAAAAF0E1C387ULL));
static_assert(values_among(0x7B3D9E4F27931BC6ULL) == values_one_by_one(0x7B3D9E4F27931BC6ULL));

} // namespace kolvex::rle_masks
