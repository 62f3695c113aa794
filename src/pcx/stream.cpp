#include "pcx/stream.h"

#include <algorithm>
#include <cstring>

namespace kolvex {

std::size_t InStream::read(std::span<std::uint8_t> dst)
{
    std::size_t done = 0;
    while (done < dst.size()) {
        if (cur == end && !refill()) {
            break;
        }
        const std::size_t n = std::min<std::size_t>(dst.size() - done, static_cast<std::size_t>(end - cur));
        std::memcpy(dst.data() + done, cur, n);
        cur += n;
        done += n;
    }
    return done;
}

std::size_t InStream::skip(std::size_t n)
{
    std::size_t done = 0;
    while (done < n) {
        if (cur == end && !refill()) {
            break;
        }
        const std::size_t step = std::min<std::size_t>(n - done, static_cast<std::size_t>(end - cur));
        cur += step;
        done += step;
    }
    return done;
}

void OutStream::write(std::span<const std::uint8_t> src)
{
    while (!src.empty() && reserve(1)) {
        const std::size_t n = std::min<std::size_t>(src.size(), static_cast<std::size_t>(end - cur));
        std::memcpy(cur, src.data(), n);
        cur += n;
        src = src.subspan(n);
    }
}

bool OutStream::make_room(std::size_t n)
{
    drain();
    if (buffer_.size() < n) {
        // More than the buffer holds at once: the caller chose it too small,
        // and the bytes cannot be written.
        failed_ = true;
        return false;
    }
    return true;
}

void OutStream::drain()
{
    const std::size_t used = static_cast<std::size_t>(cur - buffer_.data());
    if (used != 0 && !failed_ && !store_(sink_, {buffer_.data(), used})) {
        failed_ = true;
    }
    // After a failure the bytes are dropped: the run is about to stop anyway.
    cur = buffer_.data();
}

} // namespace kolvex
