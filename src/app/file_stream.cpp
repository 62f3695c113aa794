/*
 * Refills an input stream from its file; each read reuses the whole buffer, so bytes of the
 * previous refill do not survive.
 */
#include "app/file_stream.h"

namespace kolvex {

bool FileInStream::refill_from(void* self, InStream& stream)
{
    auto& s = *static_cast<FileInStream*>(self);
    const std::ptrdiff_t n = s.file_.read(s.buffer_);
    if (n > 0) {
        stream.cur = s.buffer_.data();
        stream.end = s.buffer_.data() + n;
        return true;
    }
    if (n < 0) {
        stream.set_read_error();
    }
    return false;
}

} // namespace kolvex
