// The word-wise packet loops, eight bytes at a time, and the two frames
// around them: the scanline frame (scratch, buffer ends, the bytes kept and
// the bytes only counted) and the plane-line frame (the room reserved, runs
// and lone bytes). The word set (rle.cpp) is these loops in these frames;
// the AVX2 set (rle_avx2.cpp) puts its own inner loops into the same frames
// and leaves to these loops whatever its own do not take.
#pragma once

#include <algorithm>
#include <bit>
#include <cstring>

#include "pcx/rle.h"
#include "pcx/words.h"

namespace kolvex::rle_word {

using words::kEveryByte;
using words::kHighBits;
using words::load64;
using words::high_bytes;

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Stores n copies of value at out. It always writes at least eight bytes,
// which the decode scratch's slack leaves room for.
inline void fill_run(std::uint8_t* out, unsigned value, std::uint32_t n)
{
    const std::uint64_t fill = value * kEveryByte;
    std::memcpy(out, &fill, sizeof fill);
    if (n > sizeof fill) {
        std::memset(out + sizeof fill, static_cast<int>(value), n - sizeof fill);
    }
}

// Decodes the packets that lie wholly in [p, end) into scratch from pos on,
// until the scanline's `total` bytes are there; returns where it stopped
// (at end, or at a run byte whose value byte is not buffered yet).
inline const std::uint8_t* decode_packets(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* scratch,
                                           std::uint32_t& pos, std::uint32_t total)
{
    if constexpr (kLittleEndian) {
        // Eight packet bytes at a time: the literals before the first run
        // byte are copied in one store, then that run is expanded.
        while (end - p >= 9 && pos + 8 <= total) {
            const std::uint64_t w = load64(p);
            std::memcpy(scratch + pos, &w, sizeof w);
            const std::uint64_t high = high_bytes(w);
            if (high == 0) {
                p += 8;
                pos += 8;
                continue;
            }
            // The first high byte after literals is a run byte.
            const unsigned literals = static_cast<unsigned>(std::countr_zero(high)) / 8;
            p += literals;
            pos += literals;
            const std::uint32_t n = p[0] & kCountMask;
            fill_run(scratch + pos, p[1], n);
            pos += n;
            p += 2;
        }
    }
    // Near the end of the scanline or of the buffer: packet by packet.
    while (pos < total && p != end) {
        const unsigned c = p[0];
        if (c < kRunFlag) {
            scratch[pos++] = static_cast<std::uint8_t>(c);
            ++p;
            continue;
        }
        if (end - p < 2) {
            break;
        }
        const std::uint32_t n = c & kCountMask;
        fill_run(scratch + pos, p[1], n);
        pos += n;
        p += 2;
    }
    return p;
}

// Counts the packets that lie wholly in [p, end) until pos reaches total;
// returns where it stopped.
inline const std::uint8_t* skip_packets(const std::uint8_t* p, const std::uint8_t* end, std::uint32_t& pos,
                                         std::uint32_t total)
{
    while (pos < total && p != end) {
        if (p[0] < kRunFlag) {
            ++pos;
            ++p;
        } else if (end - p >= 2) {
            pos += p[0] & kCountMask;
            p += 2;
        } else {
            break;
        }
    }
    return p;
}

// One packet through the stream's get(), across a buffer's end: its value
// and count (1 for a literal). False when the input ends first.
inline bool next_packet(InStream& stream, unsigned& value, std::uint32_t& n)
{
    const int c = stream.get();
    if (c < 0) {
        return false;
    }
    if (static_cast<unsigned>(c) < kRunFlag) {
        value = static_cast<unsigned>(c);
        n = 1;
        return true;
    }
    const int v = stream.get();
    if (v < 0) {
        return false;
    }
    value = static_cast<unsigned>(v);
    n = static_cast<unsigned>(c) & kCountMask;
    return true;
}

// Length of the run of `b` that starts at line[i], at most `limit` bytes
// (limit never reaches past the line, and neither do the loads).
inline std::uint32_t run_length(const std::uint8_t* line, std::uint32_t i, std::uint32_t limit, std::uint8_t b)
{
    std::uint32_t k = 1;
    if constexpr (kLittleEndian) {
        const std::uint64_t pattern = b * kEveryByte;
        while (k + 8 <= limit) {
            const std::uint64_t diff = load64(line + i + k) ^ pattern;
            if (diff != 0) {
                return k + static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
            }
            k += 8;
        }
    }
    while (k < limit && line[i + k] == b) {
        ++k;
    }
    return k;
}

// Writes bytes that each stand alone: as themselves, or as a pair of one
// where the value could be mistaken for a run byte.
inline std::uint8_t* put_singles(std::uint8_t* o, const std::uint8_t* bytes, unsigned count)
{
    for (unsigned j = 0; j < count; ++j) {
        const std::uint8_t b = bytes[j];
        const bool pair = b >= kRunFlag;
        o[0] = pair ? static_cast<std::uint8_t>(kRunFlag | 1) : b;
        o[1] = b;
        o += pair ? 2 : 1;
    }
    return o;
}

// Writes `count` (1 to 8) bytes that each stand alone, the first eight of
// them in w, at o; returns the end of what it wrote.
using Singles = std::uint8_t* (*)(std::uint8_t* o, std::uint64_t w, const std::uint8_t* bytes, unsigned count);

// The plane line's bytes from i (where a run or a lone byte starts) on,
// written at o: runs as pairs, lone bytes through `singles`. Returns the
// end of what it wrote; o has room for two bytes for each of them.
template <Singles singles>
inline std::uint8_t* encode_from(const std::uint8_t* line, std::uint32_t i, std::uint32_t length, std::uint8_t* o)
{
    while (i < length) {
        if constexpr (kLittleEndian) {
            // Eight bytes at a time while none of them equals its successor,
            // which is what most of a dithered picture's plane lines look like.
            if (i + 8 < length) {
                const std::uint64_t w = load64(line + i);
                const std::uint64_t same = w ^ load64(line + i + 1); // zero byte: equal neighbours
                const std::uint64_t zero = (same - kEveryByte) & ~same & kHighBits;
                const unsigned count = zero == 0 ? 8 : static_cast<unsigned>(std::countr_zero(zero)) / 8;
                o = singles(o, w, line + i, count);
                i += count;
                if (count == 8) {
                    continue;
                }
            }
        }
        const std::uint8_t b = line[i];
        const std::uint32_t limit = std::min(kMaxRun, length - i);
        const std::uint32_t k = (limit > 1 && line[i + 1] == b) ? run_length(line, i, limit, b) : 1;
        const bool pair = k > 1 || b >= kRunFlag;
        o[0] = pair ? static_cast<std::uint8_t>(kRunFlag | k) : b;
        o[1] = b;
        o += pair ? 2 : 1;
        i += k;
    }
    return o;
}

// A plane line from its first byte, with encode_from's contract.
template <Singles singles>
inline std::uint8_t* encode_line(const std::uint8_t* line, std::uint32_t length, std::uint8_t* o)
{
    return encode_from<singles>(line, 0, length, o);
}

// The word-wise way of writing bytes that stand alone: eight plain
// literals in one store, anything else one by one.
inline std::uint8_t* word_singles(std::uint8_t* o, std::uint64_t w, const std::uint8_t* bytes, unsigned count)
{
    if (count == 8 && high_bytes(w) == 0) {
        std::memcpy(o, &w, sizeof w);
        return o + 8;
    }
    return put_singles(o, bytes, count);
}

// What a chunk of 64 plane bytes at x is made of, from `eq` (bit i set
// where byte i equals byte i + 1) and the `left` bytes of it that are the
// line's: the runs' first bytes, and how far the chunk goes (`limit`, its
// bytes `valid`): a run that reaches past the chunk ends it at its first
// byte. A chunk that is all one run from its first byte on (64 bytes or
// more) is written here as a run of 63 (`whole`).
struct ChunkRuns {
    bool whole;
    std::uint64_t starts;
    unsigned limit;
    std::uint64_t valid;
};

inline ChunkRuns chunk_runs(std::uint64_t eq, unsigned left, const std::uint8_t* x, std::uint8_t*& o)
{
    if ((~eq & (~std::uint64_t{0} >> 1)) == 0) {
        o[0] = static_cast<std::uint8_t>(kRunFlag | kMaxRun);
        o[1] = x[0];
        o += 2;
        return {true, 0, kMaxRun, 0};
    }
    const std::uint64_t starts = eq & ~(eq << 1);
    const unsigned limit =
        std::min(left, (eq >> 63) != 0 ? 63U - static_cast<unsigned>(std::countl_zero(starts)) : 64U);
    return {false, starts, limit, limit == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << limit) - 1};
}

// One chunk of up to 64 plane bytes at x, starting where a run or a lone
// byte starts, of which `left` (at least one) are the line's: written at o,
// which it moves on. 65 bytes can be read at x, and o has room for 136.
// Returns how many bytes it took.
using ChunkCoder = unsigned (*)(const std::uint8_t* x, unsigned left, std::uint8_t*& o);

// A plane line through `chunk`: whole chunks while the line has 72 bytes or
// more from i, then the rest through a copy whose padding neither runs nor
// joins the line's last run, written beside and copied: no load or store
// passes the line or its room.
template <ChunkCoder chunk>
inline std::uint8_t* encode_chunks_through(const std::uint8_t* line, std::uint32_t length, std::uint8_t* o)
{
    std::uint32_t i = 0;
    while (length - i >= 72) {
        i += chunk(line + i, 64, o);
    }
    while (i < length) {
        const unsigned n = length - i;
        alignas(64) std::uint8_t in[72 + 3 * 32];
        alignas(64) std::uint8_t out[2 * 72 + 16];
        std::memcpy(in, line + i, n);
        const auto other = static_cast<std::uint8_t>(~in[n - 1]);
        const std::uint64_t pad = (other | std::uint64_t{other ^ 1U} << 8) * 0x0001000100010001ULL;
        for (unsigned k = 0; k < 3 * 32; k += 8) {
            std::memcpy(in + n + k, &pad, sizeof pad);
        }
        std::uint8_t* end = out;
        i += chunk(in, std::min(n, 64U), end);
        // cppcheck-suppress uninitvar ; chunk() wrote out[0 .. end)
        std::memcpy(o, out, static_cast<std::size_t>(end - out));
        o += end - out;
    }
    return o;
}

// Writes one plane line at o, which has room for two bytes for each of its
// bytes; returns the end of what it wrote.
using LineCoder = std::uint8_t* (*)(const std::uint8_t* line, std::uint32_t length, std::uint8_t* o);

// Plane lines through `line_coder`, each in the room it reserves.
template <LineCoder line_coder>
inline void encode_plane_lines_through(OutStream& stream, const std::uint8_t* planes, std::uint32_t bytes_per_line,
                                       unsigned plane_count)
{
    for (unsigned p = 0; p < plane_count; ++p) {
        if (!stream.reserve(2 * static_cast<std::size_t>(bytes_per_line))) {
            return; // a buffer too small for the line: the stream has failed
        }
        stream.cur = line_coder(planes + static_cast<std::size_t>(p) * bytes_per_line, bytes_per_line, stream.cur);
    }
}

// Decodes what is buffered, with decode_packets' contract.
using DecodeBuffered = const std::uint8_t* (*)(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* scratch,
                                               std::uint32_t& pos, std::uint32_t total);

// A vector set's blocks, then the word-wise loop for what they leave: the
// last bytes of a buffer, or of a scanline where the blocks stop short.
template <DecodeBuffered blocks>
inline const std::uint8_t* blocks_then_words(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* scratch,
                                             std::uint32_t& pos, std::uint32_t total)
{
    return decode_packets(blocks(p, end, scratch, pos, total), end, scratch, pos, total);
}

// One scanline, with decode_scanline's contract: `decode` takes the packets
// that are buffered; a packet cut by the buffer's end comes through the
// stream one byte at a time.
template <DecodeBuffered decode>
inline Transfer decode_scanline_through(InStream& stream, std::uint8_t* destination, std::uint32_t total,
                                        std::uint32_t keep, DecodeScratch& scratch)
{
    // Packets are decoded into scratch, whose slack lets every step store
    // eight bytes at once and a run overshoot the end; only what the
    // scanline really received is copied to the destination.
    std::uint8_t* const s = scratch.data();
    std::uint32_t pos = 0;
    bool more = true;
    while (pos < keep) {
        stream.cur = decode(stream.cur, stream.end, s, pos, keep);
        if (pos >= keep) {
            break;
        }
        // The buffer is used up, or holds a run byte without its value.
        unsigned value = 0;
        std::uint32_t n = 0;
        if (!(more = next_packet(stream, value, n))) {
            break;
        }
        fill_run(s + pos, value, n);
        pos += n;
    }
    std::memcpy(destination, s, std::min(pos, keep));
    // The bytes past `keep` are read, not stored.
    while (more && pos < total) {
        stream.cur = skip_packets(stream.cur, stream.end, pos, total);
        unsigned value = 0;
        std::uint32_t n = 0;
        if (pos < total && (more = next_packet(stream, value, n))) {
            pos += n;
        }
    }
    return more ? Transfer::complete : Transfer::ended;
}

} // namespace kolvex::rle_word
