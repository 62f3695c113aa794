#include "app/file_stream.h"

#include <cerrno>
#include <unistd.h>

namespace kolvex {

bool FdInStream::underflow()
{
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n > 0) {
            cur = buffer_.data();
            end = buffer_.data() + n;
            return true;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            set_read_error();
        }
        return false;
    }
}

bool write_all(int fd, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool FdOutStream::store(std::span<const std::uint8_t> bytes) { return write_all(fd_, bytes); }

} // namespace kolvex
