// Byte streams for the coders and the row loop.
//
// The hot loops work directly on the window [cur, end) of a stream; the
// backing store (a file, a memory buffer) is only consulted through one
// call of a plain function per buffer, never per byte. Whoever makes a
// stream owns its buffer and the thing behind it; the streams allocate
// nothing and throw nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kolvex {

// Result flag of the header reader and the scanline decoder.
enum class Transfer : std::uint8_t { complete = 0, ended = 1 };

class InStream {
public:
    // Points the stream's [cur, end) at fresh, non-empty data; false when
    // there is none (after set_read_error() where it could not be read).
    using Refill = bool (*)(void* source, InStream& stream);

    InStream(Refill refill, void* source)
        : refill_(refill), source_(source)
    {
    }
    InStream(const InStream&) = delete;
    InStream& operator=(const InStream&) = delete;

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
        if (!refill_(source_, *this)) {
            ended_ = true;
            return false;
        }
        ++buffers_;
        return true;
    }

    // Which buffer [cur, end) lies in: a pointer into it stays valid while
    // this number stays the same.
    std::uint64_t buffer_number() const { return buffers_; }

    bool read_error() const { return read_error_; }
    void set_read_error() { read_error_ = true; }

    const std::uint8_t* cur = nullptr;
    const std::uint8_t* end = nullptr;

private:
    Refill refill_;
    void* source_;
    bool ended_ = false;
    bool read_error_ = false;
    std::uint64_t buffers_ = 0;
};

class OutStream {
public:
    // Stores all of the given bytes; false on failure.
    using Store = bool (*)(void* sink, std::span<const std::uint8_t> bytes);

    // The buffer is the caller's and never grows: it must hold the most
    // that any coder reserves at once (see Plan::output_buffer_bytes).
    OutStream(std::span<std::uint8_t> buffer, Store store, void* sink)
        : cur(buffer.data()), end(buffer.data() + buffer.size()), buffer_(buffer), store_(store), sink_(sink)
    {
    }
    OutStream(const OutStream&) = delete;
    OutStream& operator=(const OutStream&) = delete;

    // Guarantees room for n bytes in [cur, end). False, with the stream
    // failed, when the buffer is too small for n bytes at all.
    bool reserve(std::size_t n)
    {
        return static_cast<std::size_t>(end - cur) >= n || make_room(n);
    }

    void put(std::uint8_t b)
    {
        if (reserve(1)) {
            *cur++ = b;
        }
    }

    void write(std::span<const std::uint8_t> src);

    // Hands everything buffered to the backing store.
    void drain();

    bool failed() const { return failed_; }
    std::size_t capacity() const { return buffer_.size(); }

    std::uint8_t* cur;
    std::uint8_t* end;

private:
    bool make_room(std::size_t n);

    std::span<std::uint8_t> buffer_;
    Store store_;
    void* sink_;
    bool failed_ = false;
};

// Reads a block of memory that the caller keeps alive.
class MemoryInStream final : public InStream {
public:
    explicit MemoryInStream(std::span<const std::uint8_t> bytes)
        : InStream(&give, this), bytes_(bytes)
    {
    }

private:
    static bool give(void* self, InStream& stream)
    {
        auto& s = *static_cast<MemoryInStream*>(self);
        if (s.given_ || s.bytes_.empty()) {
            return false;
        }
        s.given_ = true;
        stream.cur = s.bytes_.data();
        stream.end = s.bytes_.data() + s.bytes_.size();
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    bool given_ = false;
};

// Bytes collected in memory of their own, which grows as they come; once
// it cannot grow, append() fails and nothing more is kept.
class CollectedBytes {
public:
    CollectedBytes() = default;
    CollectedBytes(const CollectedBytes&) = delete;
    CollectedBytes& operator=(const CollectedBytes&) = delete;
    ~CollectedBytes() { clear(); }

    bool append(std::span<const std::uint8_t> bytes);
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    bool failed() const { return failed_; }
    // Gives the memory back: empty, and not failed.
    void clear();

private:
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t room_ = 0;
    bool failed_ = false;
};

// An output stream into collected bytes, through the caller's buffer.
class MemoryOutStream : public OutStream {
public:
    MemoryOutStream(std::span<std::uint8_t> buffer, CollectedBytes& into)
        : OutStream(buffer, &collect, &into)
    {
    }

private:
    static bool collect(void* into, std::span<const std::uint8_t> bytes)
    {
        return static_cast<CollectedBytes*>(into)->append(bytes);
    }
};

} // namespace kolvex
