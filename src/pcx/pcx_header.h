// The 128-byte PCX header.
//
// Offset  Size  Field         Offset  Size  Field
//      0     1  Manufacturer      16    48  Colormap (16 RGB triplets)
//      1     1  Version           64     1  Reserved
//      2     1  Encoding          65     1  NPlanes
//      3     1  BitsPerPixel      66     2  BytesPerLine
//      4     2  Xmin              68     2  PaletteInfo
//      6     2  Ymin              70    58  screen sizes and filler (Tail)
//      8     2  Xmax
//     10     2  Ymax
//     12     2  HDpi
//     14     2  VDpi
// Two-byte numbers are unsigned little-endian. The image data (run-length
// packets, see rle.h) follows right after the header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "pcx/outcome.h"
#include "pcx/palette.h"
#include "pcx/stream.h"

namespace kolvex {

inline constexpr std::size_t kHeaderSize = 128;
inline constexpr std::size_t kColormapAt = 16; // where the palette starts
inline constexpr std::uint8_t kPcxManufacturer = 10;
inline constexpr std::uint8_t kPlainEncoding = 0; // data bytes as they are, no packets
inline constexpr std::uint8_t kRunLengthEncoding = 1;

struct PcxHeader {
    std::uint8_t Manufacturer = 0;
    std::uint8_t Version = 0;
    std::uint8_t Encoding = 0;
    std::uint8_t BitsPerPixel = 0;
    std::uint16_t Xmin = 0;
    std::uint16_t Ymin = 0;
    std::uint16_t Xmax = 0;
    std::uint16_t Ymax = 0;
    std::uint16_t HDpi = 0;
    std::uint16_t VDpi = 0;
    Palette Colormap{};
    std::uint8_t Reserved = 0;
    std::uint8_t NPlanes = 0;
    std::uint16_t BytesPerLine = 0;
    std::uint16_t PaletteInfo = 0;
    std::array<std::uint8_t, 58> Tail{};

    bool operator==(const PcxHeader&) const = default;
};

using HeaderBytes = std::array<std::uint8_t, kHeaderSize>;

PcxHeader parse_header(const HeaderBytes& bytes);
HeaderBytes serialize_header(const PcxHeader& header);

// Reads the header from the stream's current position (the start of the
// file). A short file leaves the missing bytes zero and reports `ended`.
Transfer read_pcx_header(InStream& stream, PcxHeader& header);
void write_pcx_header(OutStream& stream, const PcxHeader& header);

// The one place that decides whether a header can be converted: nothing
// when it can, else why not: not_monochrome (not a PCX file, or more than
// one bit per pixel) or damaged_header (monochrome, but describing no
// image).
std::optional<Outcome> judge_header(const PcxHeader& input);

} // namespace kolvex
