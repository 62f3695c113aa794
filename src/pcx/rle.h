// Run-length coding of PCX image data.
//
// The data after the header is a sequence of packets:
//   0x00..0xBF   a literal, the byte itself                    (1 byte)
//   0xC0..0xFF   a run: count = low six bits (0..63), followed
//                by the value byte that is repeated count times (2 bytes)
// A data byte of 0xC0 or more can only be written as a run (0xC1, value).
// A header whose Encoding is 0 declares no packets: its data bytes follow
// one another as they are (read_scanline).
// An input scanline is NPlanes * BytesPerLine data bytes; an output row is
// NPlanes plane lines of BytesPerLine bytes, each coded on its own. Nothing
// stands between scanlines or rows.
#pragma once

#include <cstdint>

#include "pcx/v128.h"
#include "pcx/x86_vector.h"
#include "pcx/stream.h"
#include "pcx/zeroed_bytes.h"

namespace kolvex {

inline constexpr unsigned kRunFlag = 0xC0;
inline constexpr unsigned kCountMask = 0x3F;
inline constexpr std::uint32_t kMaxRun = 63;

// The decoders' working room for scanlines of which at most `kept_bytes`
// are stored: sized here, once, so that no caller has to know how much a
// decoder needs.
class DecodeScratch {
public:
    // Room any decoder may use past the last stored byte.
    static constexpr std::uint32_t kSlack = 64;

    DecodeScratch() = default;
    // Empty (false) when there was no room.
    explicit DecodeScratch(std::uint32_t kept_bytes) noexcept { (void)allocate(kept_bytes); }
    [[nodiscard]] bool allocate(std::uint32_t kept_bytes) noexcept
    {
        return bytes_.allocate(static_cast<std::size_t>(kept_bytes) + kSlack);
    }
    std::uint8_t* data() const { return bytes_.data(); }
    std::size_t size() const { return bytes_.size(); }
    explicit operator bool() const { return static_cast<bool>(bytes_); }

private:
    ZeroedBytes bytes_;
};

// Reads one scanline stored as plain bytes (Encoding 0), with the same
// contract as decode_scanline: `total` bytes, the first `keep` stored.
Transfer read_scanline(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep);

// The packet coders of every set, each set in a namespace of its own (word,
// avx2, avx512, v128, reference), each with the contracts given here for the
// word set.
namespace word {

// Decodes one scanline of `total` bytes and stores its first `keep` bytes
// (keep <= total) in destination[0 .. keep); the rest is read and counted
// but not stored. A run that reaches past the end of the scanline stores
// only what fits. When the input ends first (a run byte without its value
// byte included), the destination keeps its old bytes from the point
// reached and `ended` is returned. scratch must have been made for at least
// `keep` bytes.
Transfer decode_scanline(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep,
                         DecodeScratch& scratch);

// Encodes `plane_count` plane lines of `bytes_per_line` bytes, plane p
// starting p * bytes_per_line bytes into planes. Reads nothing beyond them.
void encode_plane_lines(OutStream& stream, const std::uint8_t* planes, std::uint32_t bytes_per_line,
                        unsigned plane_count);


} // namespace word

#if KOLVEX_X86_VECTOR_SETS
namespace avx2 {
Transfer decode_scanline(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep,
                         DecodeScratch& scratch);
void encode_plane_lines(OutStream& stream, const std::uint8_t* planes, std::uint32_t bytes_per_line,
                        unsigned plane_count);
} // namespace avx2

namespace avx512 {
Transfer decode_scanline(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep,
                         DecodeScratch& scratch);
void encode_plane_lines(OutStream& stream, const std::uint8_t* planes, std::uint32_t bytes_per_line,
                        unsigned plane_count);
} // namespace avx512
#endif

#if KOLVEX_V128_SET
// The 128-bit set (pcx/v128.h): x86-64 with SSSE3, aarch64, WebAssembly
// with SIMD128.
namespace v128 {
Transfer decode_scanline(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep,
                         DecodeScratch& scratch);
void encode_plane_lines(OutStream& stream, const std::uint8_t* planes, std::uint32_t bytes_per_line,
                        unsigned plane_count);
} // namespace v128
#endif

// Written as plainly as the rules they follow, byte by byte: what every
// faster set is checked against. Linked into the tests, fuzzers and
// benchmarks only; the decoder uses no scratch.
namespace reference {
Transfer decode_scanline(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep,
                         DecodeScratch& unused);
void encode_plane_lines(OutStream& stream, const std::uint8_t* planes, std::uint32_t bytes_per_line,
                        unsigned plane_count);
} // namespace reference

} // namespace kolvex
