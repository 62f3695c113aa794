// Run-length coding of PCX image data.
//
// The data after the header is a sequence of packets:
//   0x00..0xBF   a literal, the byte itself                    (1 byte)
//   0xC0..0xFF   a run: count = low six bits (0..63), followed
//                by the value byte that is repeated count times (2 bytes)
// A data byte of 0xC0 or more can only be written as a run (0xC1, value).
// An input scanline is NPlanes * BytesPerLine data bytes; an output row is
// NPlanes plane lines of BytesPerLine bytes, each coded on its own. Nothing
// stands between scanlines or rows.
#pragma once

#include <cstdint>

#include "pcx/pcx_header.h"
#include "pcx/stream.h"

namespace kolvex {

// Data bytes of one scanline of the given header, in 32 bits so that wide
// multi-plane headers do not wrap.
inline std::uint32_t scanline_bytes(const PcxHeader& h)
{
    return static_cast<std::uint32_t>(h.NPlanes) * h.BytesPerLine;
}

// Working room decode_scanline needs beside its destination.
inline constexpr std::uint32_t kDecodeSlack = 64;
inline std::uint32_t decode_scratch_bytes(const PcxHeader& h) { return scanline_bytes(h) + kDecodeSlack; }

// Bytes that encode_plane_lines may read past the last plane line.
inline constexpr std::uint32_t kEncodeReadSlack = 8;

// Decodes one scanline into destination[0 .. scanline_bytes). A run that
// reaches past the end of the scanline stores only what fits. When the input
// ends first (a run byte without its value byte included), the destination
// keeps its old bytes from the point reached and `ended` is returned.
// scratch must hold decode_scratch_bytes(header) bytes.
Transfer decode_scanline(const PcxHeader& header, InStream& stream, std::uint8_t* destination,
                         std::uint8_t* scratch);

// Encodes NPlanes plane lines of BytesPerLine bytes, plane p starting
// p * BytesPerLine bytes into planes; kEncodeReadSlack readable bytes must
// follow the last line.
void encode_plane_lines(const PcxHeader& header, OutStream& stream, const std::uint8_t* planes);

// Byte-at-a-time forms of the two coders: the rule as plainly as it can be
// written, kept to check the fast forms against.
namespace reference {
Transfer decode_scanline(const PcxHeader& header, InStream& stream, std::uint8_t* destination);
void encode_plane_lines(const PcxHeader& header, OutStream& stream, const std::uint8_t* planes);
} // namespace reference

} // namespace kolvex
