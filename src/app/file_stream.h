// The core's streams over open files, through one large buffer each.
#pragma once

#include <vector>

#include "app/platform.h"
#include "pcx/stream.h"

namespace kolvex {

inline constexpr std::size_t kFileBuffer = 1 << 16;

// A read error ends the input like the end of the file and is remembered.
class FileInStream final : public InStream {
public:
    explicit FileInStream(platform::File& file)
        : file_(file), buffer_(kFileBuffer)
    {
    }

protected:
    bool underflow() override;

private:
    platform::File& file_;
    std::vector<std::uint8_t> buffer_;
};

class FileOutStream final : public OutStream {
public:
    explicit FileOutStream(platform::File& file)
        : OutStream(kFileBuffer), file_(file)
    {
    }

protected:
    bool store(std::span<const std::uint8_t> bytes) override { return file_.write_all(bytes); }

private:
    platform::File& file_;
};

} // namespace kolvex
