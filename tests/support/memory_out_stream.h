// An output stream that collects everything written into a vector, through
// a buffer of its own of the given size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pcx/stream.h"

namespace kolvex::testing {

// The buffer is made before the stream that works on it.
struct OwnBuffer {
    explicit OwnBuffer(std::size_t n)
        : buffer(n)
    {
    }
    std::vector<std::uint8_t> buffer;
};

class MemoryOutStream final : private OwnBuffer, public OutStream {
public:
    explicit MemoryOutStream(std::size_t capacity = 1 << 16)
        : OwnBuffer(capacity), OutStream(buffer, &collect, this)
    {
    }

    // Everything written so far, including what is still buffered.
    const std::vector<std::uint8_t>& bytes()
    {
        drain();
        return bytes_;
    }

private:
    static bool collect(void* self, std::span<const std::uint8_t> bytes)
    {
        auto& s = *static_cast<MemoryOutStream*>(self);
        s.bytes_.insert(s.bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }

    std::vector<std::uint8_t> bytes_;
};

} // namespace kolvex::testing
