// Eight bytes at a time: the loads and byte-lane constants the hot loops of
// the coders and the block conversion share.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace kolvex::words {

inline constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
inline constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// Eight bytes as they lie in memory (on little-endian hosts, byte 0 lowest).
inline std::uint64_t load64(const std::uint8_t* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Eight bytes with the first most significant, so that bit 63 - i is pixel i.
inline std::uint64_t load_be64(const std::uint8_t* p)
{
    std::uint64_t w = load64(p);
    if constexpr (std::endian::native == std::endian::little) {
        w = __builtin_bswap64(w);
    }
    return w;
}

// Bit 7 of every byte of 0xC0 or more (bits 7 and 6 set): every run byte,
// and every data byte that only a run can carry.
inline std::uint64_t high_bytes(std::uint64_t w) { return w & (w << 1) & kHighBits; }

} // namespace kolvex::words
