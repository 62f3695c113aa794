// Collected bytes in memory that grows: in a file of its own, so that a
// build that never collects (KOLVEX.EXE) links no realloc.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "pcx/stream.h"

namespace kolvex {

bool CollectedBytes::append(std::span<const std::uint8_t> bytes)
{
    if (failed_) {
        return false;
    }
    if (bytes.size() > room_ - size_) {
        std::size_t more = room_ < 4096 ? 4096 : room_;
        while (more - size_ < bytes.size()) {
            if (more > SIZE_MAX / 2) {
                failed_ = true;
                return false;
            }
            more *= 2;
        }
        auto* bigger = static_cast<std::uint8_t*>(std::realloc(data_, more));
        if (bigger == nullptr) {
            failed_ = true;
            return false;
        }
        data_ = bigger;
        room_ = more;
    }
    if (!bytes.empty()) {
        std::memcpy(data_ + size_, bytes.data(), bytes.size());
    }
    size_ += bytes.size();
    return true;
}

void CollectedBytes::clear()
{
    std::free(data_);
    data_ = nullptr;
    size_ = room_ = 0;
    failed_ = false;
}

} // namespace kolvex
