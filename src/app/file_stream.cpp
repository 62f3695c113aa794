#include "app/file_stream.h"

namespace kolvex {

bool FileInStream::underflow()
{
    const std::ptrdiff_t n = file_.read(buffer_);
    if (n > 0) {
        cur = buffer_.data();
        end = buffer_.data() + n;
        return true;
    }
    if (n < 0) {
        set_read_error();
    }
    return false;
}

} // namespace kolvex
