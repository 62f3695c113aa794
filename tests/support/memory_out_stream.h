// An output stream that collects everything written, through a buffer of
// its own of the given size: the core's memory stream, with the bytes as a
// vector for the tests' comparisons.
#pragma once

#include <cstdint>
#include <vector>

#include "pcx/stream.h"

namespace kolvex::testing {

// The buffer and the collected bytes are made before the stream that works on them.
struct OwnStore {
    explicit OwnStore(std::size_t n)
        : buffer(n)
    {
    }
    std::vector<std::uint8_t> buffer;
    CollectedBytes collected;
};

class MemoryOutStream final : private OwnStore, public kolvex::MemoryOutStream {
public:
    explicit MemoryOutStream(std::size_t capacity = 1 << 16)
        : OwnStore(capacity), kolvex::MemoryOutStream(buffer, collected)
    {
    }

    // Everything written so far, including what is still buffered.
    std::vector<std::uint8_t> bytes()
    {
        drain();
        const std::span<const std::uint8_t> b = collected.bytes();
        return {b.begin(), b.end()};
    }
};

} // namespace kolvex::testing
