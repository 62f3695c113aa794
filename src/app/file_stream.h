// The core's streams over open files, each through a buffer its maker
// hands it.
#pragma once

#include <span>

#include "app/platform.h"
#include "pcx/stream.h"

namespace kolvex {

// What each buffer of a run holds: large enough for the widest plane line
// (twice 16,383 bytes) and for few system calls.
inline constexpr std::size_t kFileBuffer = 1 << 16;

// A read error ends the input like the end of the file and is remembered.
class FileInStream final : public InStream {
public:
    FileInStream(platform::File& file, std::span<std::uint8_t> buffer)
        : InStream(&refill_from, this), file_(file), buffer_(buffer)
    {
    }

private:
    static bool refill_from(void* self, InStream& stream);

    platform::File& file_;
    std::span<std::uint8_t> buffer_;
};

class FileOutStream final : public OutStream {
public:
    FileOutStream(platform::File& file, std::span<std::uint8_t> buffer)
        : OutStream(buffer, &store_to, &file)
    {
    }

private:
    static bool store_to(void* file, std::span<const std::uint8_t> bytes)
    {
        return static_cast<platform::File*>(file)->write_all(bytes);
    }
};

} // namespace kolvex
