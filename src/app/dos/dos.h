// What the DOS program's pieces share: the data segment's layout and the
// way out when memory runs short.
#pragma once

#include <cstdint>

namespace kolvex::dos {

// Kept free for the stack at the top of the data segment.
inline constexpr std::uint32_t kStackBytes = 3072;

// What the allocator takes of the heap for n bytes: a block with a header
// of its size, in steps of four (see runtime.cpp).
inline constexpr std::uint32_t kBlockHeader = 4;
constexpr std::uint32_t block_bytes(std::uint32_t n) { return (n + kBlockHeader + 3U) & ~3U; }

// Ends the run as out of memory: the output left empty, the message, exit
// code 4. Also where the standard library would have thrown.
[[noreturn]] void out_of_memory();

// Every offset the allocator hands out lies within the data segment: a
// real processor faults past 0xFFFF, and DOSBox would not show it.
inline void check_offset(std::uint32_t end)
{
    if (end > 0x10000) {
        out_of_memory();
    }
}

} // namespace kolvex::dos
