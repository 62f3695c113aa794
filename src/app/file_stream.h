#pragma once

#include <vector>

#include "pcx/stream.h"

namespace kolvex {

inline constexpr std::size_t kFileBuffer = 1 << 16;

// Writes all of the bytes, resuming after interruptions; false on failure.
bool write_all(int fd, std::span<const std::uint8_t> bytes);

// Reads an open descriptor through one large buffer. A read error ends the
// input like the end of the file and is remembered.
class FdInStream final : public InStream {
public:
    explicit FdInStream(int fd)
        : fd_(fd), buffer_(kFileBuffer)
    {
    }

protected:
    bool underflow() override;

private:
    int fd_;
    std::vector<std::uint8_t> buffer_;
};

// Writes to an open descriptor through one large buffer.
class FdOutStream final : public OutStream {
public:
    explicit FdOutStream(int fd)
        : OutStream(kFileBuffer), fd_(fd)
    {
    }

protected:
    bool store(std::span<const std::uint8_t> bytes) override;

private:
    int fd_;
};

} // namespace kolvex
