// Zero-filled working memory taken from the system's zero pages where it has
// them, so that the parts of a large store that are never written cost no
// memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>

namespace kolvex {

class ZeroedBytes {
public:
    ZeroedBytes() = default;
    explicit ZeroedBytes(std::size_t n) { allocate(n); }

    // Throws std::bad_alloc when the system has no room.
    void allocate(std::size_t n)
    {
        bytes_.reset(static_cast<std::uint8_t*>(std::calloc(n == 0 ? 1 : n, 1)));
        if (!bytes_) {
            throw std::bad_alloc();
        }
        size_ = n;
    }
    std::uint8_t* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> bytes_;
    std::size_t size_ = 0;
};

} // namespace kolvex
