// Masks over 64 packet bytes that start at a packet, shared by the vector
// sets: bit i of a mask stands for byte i. Plain integer arithmetic, so the
// checks below run at compile time.
#pragma once

#include <array>
#include <cstdint>

#include "pcx/rle.h"
#include "pcx/words.h"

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

// Eight packet or output bytes of which some are dropped (bit i of the
// index set: byte i goes): their lanes, and the byte shuffle that moves
// those that stay to the front (0x80, a zero byte, behind them). One table
// for the decoders' run bytes and the encoders' headers.
struct GroupTable {
    std::array<std::uint64_t, 256> lanes{};                  // 0xFF in the bytes that go
    std::array<std::array<std::uint8_t, 16>, 256> compact{}; // shuffle that keeps the others
};

constexpr GroupTable make_group_table()
{
    GroupTable t;
    for (unsigned drop = 0; drop < 256; ++drop) {
        unsigned n = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (((drop >> i) & 1U) != 0) {
                t.lanes[drop] |= std::uint64_t{0xFF} << (8 * i);
            } else {
                t.compact[drop][n++] = static_cast<std::uint8_t>(i);
            }
        }
        for (; n < 16; ++n) {
            t.compact[drop][n] = 0x80; // zero
        }
    }
    return t;
}

inline constexpr GroupTable kGroups = make_group_table();

// Of a block without a run longer than two: byte e tells where eight e's
// bytes end, from the block's first: eight bytes an eight, less those that
// `drop` drops up to its end (a byte count per byte, summed by one multiply).
constexpr std::uint64_t ends_of_short(std::uint64_t drop)
{
    std::uint64_t c = drop - ((drop >> 1) & 0x5555555555555555ULL);
    c = (c & 0x3333333333333333ULL) + ((c >> 2) & 0x3333333333333333ULL);
    c = (c + (c >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return 0x4038302820181008ULL - c * words::kEveryByte;
}
static_assert(ends_of_short(0) == 0x4038302820181008ULL);
static_assert(ends_of_short(~std::uint64_t{0}) == 0);
static_assert(ends_of_short(0x0300000000000001ULL) == 0x3d372f271f170f07ULL);

// Of a block of 64 packet bytes at p whose eights' bytes end at ends[0..8)
// (from the block's first), of which the first `eights` were stored since
// the scanline had no room for more: where its packets go on, with pos
// moved past the stored bytes. The eight where the block ends (or the byte
// after it) may be the value of a run whose run byte ends the eight
// before: the packets go on from that run byte, and what that eight stored
// for it (a run of two's first byte) is undone. `values` are the block's
// values, `cut` whether its last byte is a run byte.
inline const std::uint8_t* after_stored_eights(const std::uint8_t* p, unsigned eights, const std::uint32_t ends[8],
                                               std::uint64_t values, std::uint32_t cut, std::uint32_t& pos)
{
    pos += eights == 0 ? 0 : ends[eights - 1];
    std::size_t at = std::size_t{8} * eights;
    const bool value_first = eights == 8 ? cut != 0 : ((values >> (8 * eights)) & 1U) != 0;
    if (eights != 0 && value_first) {
        --at;
        pos -= (p[at] & kCountMask) == 2 ? 1U : 0U;
    }
    return p + at;
}

// How many of a block's eights fit the room a scanline has left: all eight
// where they and the cut run's `tail` do, else those that end within it.
inline unsigned eights_that_fit(const std::uint32_t ends[8], std::uint32_t tail, std::uint32_t room)
{
    unsigned eights = 8;
    if (ends[7] + tail > room) {
        eights = 0;
        while (eights < 8 && ends[eights] <= room) {
            ++eights;
        }
    }
    return eights;
}

} // namespace kolvex::rle_masks
