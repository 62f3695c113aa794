// Zero-filled working memory, the one way the core (and whoever hands it
// stream buffers) gets memory. It comes from calloc, so that the parts of a
// large store that are never written stay the system's zero pages and cost
// nothing. A failure is a value: there is no exception to throw on every
// platform the core builds for.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kolvex {

// n zero bytes (at least one), or nullptr when the system has no room.
std::uint8_t* allocate_zeroed(std::size_t n) noexcept;
// Gives back what allocate_zeroed handed out; nullptr is ignored.
void release_zeroed(std::uint8_t* bytes) noexcept;

// Owns one block from allocate_zeroed.
class ZeroedBytes {
public:
    ZeroedBytes() = default;
    // Empty (data() is nullptr, the object false) when there was no room.
    explicit ZeroedBytes(std::size_t n) noexcept { (void)allocate(n); }
    ZeroedBytes(ZeroedBytes&& other) noexcept
        : bytes_(other.bytes_), size_(other.size_)
    {
        other.bytes_ = nullptr;
        other.size_ = 0;
    }
    ZeroedBytes& operator=(ZeroedBytes&& other) noexcept
    {
        if (this != &other) {
            release_zeroed(bytes_);
            bytes_ = other.bytes_;
            size_ = other.size_;
            other.bytes_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    ZeroedBytes(const ZeroedBytes&) = delete;
    ZeroedBytes& operator=(const ZeroedBytes&) = delete;
    ~ZeroedBytes() { release_zeroed(bytes_); }

    // Replaces what it held by n fresh zero bytes; false (and empty) when
    // there was no room.
    [[nodiscard]] bool allocate(std::size_t n) noexcept
    {
        release_zeroed(bytes_);
        bytes_ = allocate_zeroed(n);
        size_ = bytes_ != nullptr ? n : 0;
        return bytes_ != nullptr;
    }
    std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }
    explicit operator bool() const { return bytes_ != nullptr; }

private:
    std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace kolvex
