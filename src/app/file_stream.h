// The core's streams over open files, each through a buffer its maker
// hands it.
#pragma once

#include <span>

#include "app/platform.h"
#include "pcx/stream.h"

namespace kolvex {

// What the buffers of a run hold. The output's must take what the encoder
// reserves for the widest plane line it will meet (twice its length); the
// rest is for few system calls. DOS has one data segment of 64 KiB for
// everything, so there they are just large enough for a line of 65,536
// pixels (plane lines of 2,048 bytes).
#if defined(KOLVEX_DOS)
inline constexpr std::size_t kInputBuffer = 1024;
inline constexpr std::size_t kOutputBuffer = 4096;
#else
inline constexpr std::size_t kInputBuffer = 1 << 16;
inline constexpr std::size_t kOutputBuffer = 1 << 16;
#endif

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
