// The geometry of one conversion, computed once from the input header: the
// row loop, the coders and the output header all take their counts from it,
// and from nowhere else.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pcx/palette.h"
#include "pcx/pcx_header.h"

namespace kolvex {

inline constexpr unsigned kBlock = 4;  // a block is kBlock x kBlock input pixels
inline constexpr unsigned kPlanes = 4; // bit planes of the output, one bit of a level each

struct Plan {
    std::uint32_t last_column;        // index of the last output column
    std::uint32_t last_row;           // index of the last output row
    std::uint32_t declared_scanlines; // scanlines the input header declares
    std::uint32_t in_bytes_per_line;  // bytes of a scanline's first plane; the spacing of the slots
    std::uint32_t scanline_bytes;     // bytes one scanline decodes into (all its planes)
    std::uint32_t out_bytes_per_line; // bytes of one output plane line
    bool plain_data;                  // the input's data is plain bytes (Encoding 0), not packets
    // Bytes of scanline k that are ever read: its own slot and the later
    // slots its planes spill into, min(NPlanes, 4 - k) * in_bytes_per_line.
    // Every coder set keeps exactly these; the rest is decoded and dropped.
    std::array<std::uint32_t, kBlock> slot_keep;
    std::size_t scanline_store_bytes; // the four slots: bounded by the width
    std::size_t plane_store_bytes;    // the four plane lines of one output row
    std::uint32_t decode_scratch_bytes; // the most any slot keeps: what a decoder's scratch is made for
    // The least an output stream's buffer must hold: the most any encoder
    // reserves at once, two bytes for every byte of a plane line.
    std::size_t output_buffer_bytes;
};

// The plan for an input header that judge_header accepted. A pure function
// of the header: callers may ask for it before deciding to convert, and
// the DOS build works out at compile time what its stores take.
constexpr Plan plan_conversion(const PcxHeader& in)
{
    Plan p{};
    // The counts are 16-bit quantities of the header, shifted as such.
    p.last_column = static_cast<std::uint16_t>(in.Xmax - in.Xmin) >> 2;
    p.last_row = static_cast<std::uint16_t>(in.Ymax - in.Ymin) >> 2;
    p.declared_scanlines = static_cast<std::uint32_t>(static_cast<std::uint16_t>(in.Ymax - in.Ymin)) + 1;
    p.in_bytes_per_line = in.BytesPerLine;
    // Encoding 0 is what some writers (GraphicsMagick among them) use for
    // data they store uncompressed; every other value is read as packets.
    p.plain_data = in.Encoding == kPlainEncoding;
    // Every plane of a scanline, in 32 bits: 255 planes of 65535 bytes
    // would wrap in 16.
    p.scanline_bytes = static_cast<std::uint32_t>(in.NPlanes) * in.BytesPerLine;
    // A quarter of the input's line, but never too short for the output's
    // width: an input BytesPerLine that is not a multiple of 4 would
    // otherwise cut off the last columns.
    p.out_bytes_per_line = std::max<std::uint32_t>(in.BytesPerLine >> 2, (p.last_column + 8) / 8);
    for (unsigned k = 0; k < kBlock; ++k) {
        p.slot_keep[k] = std::min(p.scanline_bytes, (kBlock - k) * p.in_bytes_per_line);
    }
    p.scanline_store_bytes = static_cast<std::size_t>(kBlock) * p.in_bytes_per_line;
    p.decode_scratch_bytes = *std::max_element(p.slot_keep.begin(), p.slot_keep.end());
    p.plane_store_bytes = static_cast<std::size_t>(kPlanes) * p.out_bytes_per_line;
    p.output_buffer_bytes = 2 * static_cast<std::size_t>(p.out_bytes_per_line);
    return p;
}


// Whether an existing file's header is what this tool writes: an earlier
// result, which may be replaced (any other PCX image is kept).
bool is_own_result(const PcxHeader& header);

// Whether a file that starts with these bytes may be replaced by a result.
// With a wildcard (kolvex *.pcx) the shell may hand a dithered scan over as
// the output, and that is kept: a whole header with Manufacturer 10 and
// either a Version that PCX writers use (0 to 5) or a header this tool would
// convert, unless it is this tool's own earlier result. Anything else, a
// text that happens to start with a line feed included, may be replaced.
bool may_replace_output(std::span<const std::uint8_t> head);

// The greyscale header: the input's origin, Reserved and bytes 70 to 127,
// the plan's size, four planes of one bit and the given palette. HDpi and
// VDpi carry the plan's last column and last row.
PcxHeader derive_output_header(const PcxHeader& input, const Plan& plan, const Palette& palette);

} // namespace kolvex
