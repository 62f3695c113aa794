// Byte streams for the coders and the row loop.
//
// The hot loops work directly on the window [cur, end) of a stream; the
// backing store (a file, a memory buffer) is only consulted through one
// virtual call per buffer, never per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kolvex {

// Result flag of the header reader and the scanline decoder.
enum class Transfer : std::uint8_t { complete = 0, ended = 1 };

class InStream {
public:
    virtual ~InStream() = default;

    // Next byte, or -1 at the end of the input (or after a read error).
    int get()
    {
        if (cur == end && !refill()) {
            return -1;
        }
        return *cur++;
    }

    // Copies up to dst.size() bytes; returns how many arrived.
    std::size_t read(std::span<std::uint8_t> dst);

    // Passes over up to n bytes; returns how many there were.
    std::size_t skip(std::size_t n);

    // Makes at least one byte available in [cur, end); false at the end.
    bool refill()
    {
        if (ended_) {
            return false;
        }
        if (!underflow()) {
            ended_ = true;
            return false;
        }
        return true;
    }

    bool read_error() const { return read_error_; }

    const std::uint8_t* cur = nullptr;
    const std::uint8_t* end = nullptr;

protected:
    // Points [cur, end) at fresh, non-empty data; false when there is none.
    virtual bool underflow() = 0;
    void set_read_error() { read_error_ = true; }

private:
    bool ended_ = false;
    bool read_error_ = false;
};

class OutStream {
public:
    virtual ~OutStream() = default;

    // Guarantees room for n bytes in [cur, end).
    void reserve(std::size_t n)
    {
        if (static_cast<std::size_t>(end - cur) < n) {
            make_room(n);
        }
    }

    void put(std::uint8_t b)
    {
        reserve(1);
        *cur++ = b;
    }

    void write(std::span<const std::uint8_t> src);

    // Hands everything buffered to the backing store.
    void drain();

    bool failed() const { return failed_; }
    std::size_t capacity() const { return buffer_.size(); }

    std::uint8_t* cur = nullptr;
    std::uint8_t* end = nullptr;

protected:
    explicit OutStream(std::size_t capacity);
    // Stores all of the given bytes; false on failure.
    virtual bool store(std::span<const std::uint8_t> bytes) = 0;

private:
    void make_room(std::size_t n);

    std::vector<std::uint8_t> buffer_;
    bool failed_ = false;
};

// Reads a block of memory that the caller keeps alive.
class MemoryInStream final : public InStream {
public:
    explicit MemoryInStream(std::span<const std::uint8_t> bytes)
        : bytes_(bytes)
    {
    }

protected:
    bool underflow() override
    {
        if (given_ || bytes_.empty()) {
            return false;
        }
        given_ = true;
        cur = bytes_.data();
        end = bytes_.data() + bytes_.size();
        return true;
    }

private:
    std::span<const std::uint8_t> bytes_;
    bool given_ = false;
};

// Collects everything written into a vector.
class MemoryOutStream final : public OutStream {
public:
    explicit MemoryOutStream(std::size_t capacity = 1 << 16)
        : OutStream(capacity)
    {
    }

    // Everything written so far, including what is still buffered.
    const std::vector<std::uint8_t>& bytes()
    {
        drain();
        return bytes_;
    }

protected:
    bool store(std::span<const std::uint8_t> bytes) override
    {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
        return true;
    }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace kolvex
