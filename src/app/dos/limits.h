// How wide an image KOLVEX.EXE converts: everything lives in one data
// segment of 64 KiB, so the widest BytesPerLine depends on the number of
// planes. One table, which the README and README.TXT quote; the build
// (make_exe.py) refuses an image whose heap it does not fit exactly, and
// the DOS test converts at each limit and fails one byte past it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "app/console.h"
#include "app/dos/dos.h"
#include "app/file_stream.h"
#include "app/messages.h"
#include "convert/plan.h"
#include "pcx/rle.h"

namespace kolvex::dos {

// The widest BytesPerLine for 1, 2, 3, and 4 or more planes (a scanline's
// first four planes are what a conversion keeps).
inline constexpr std::uint16_t kWidestBytesPerLine[4] = {8195, 7559, 6614, 5879};

// The header of the widest image a BytesPerLine allows: lines not padded,
// but never wider than a header can say (65,536 pixels).
constexpr PcxHeader widest_header(std::uint32_t bytes_per_line, unsigned planes)
{
    PcxHeader h{};
    h.Manufacturer = kPcxManufacturer;
    h.Encoding = kRunLengthEncoding;
    h.BitsPerPixel = 1;
    h.NPlanes = static_cast<std::uint8_t>(planes);
    h.BytesPerLine = static_cast<std::uint16_t>(bytes_per_line);
    h.Xmax = static_cast<std::uint16_t>(std::min<std::uint32_t>(8 * bytes_per_line, 65536) - 1);
    h.Ymax = 65535;
    return h;
}

// Whether the output's fixed buffer holds what the encoder reserves for one
// of its plane lines.
constexpr bool fits_output_buffer(std::uint32_t bytes_per_line, unsigned planes)
{
    return plan_conversion(widest_header(bytes_per_line, planes)).output_buffer_bytes <= kOutputBuffer;
}

// The heap a run takes, allocation by allocation, whatever its names and
// switch: the console's room, the two names' rooms, the two file buffers,
// then the plan's three stores. (The switch's words are allocated and freed
// before the stores, at the end of what is in use, so they cost nothing.)
constexpr std::uint32_t heap_for(std::uint32_t bytes_per_line, unsigned planes)
{
    const Plan p = plan_conversion(widest_header(bytes_per_line, planes));
    return block_bytes(Console::kRoom + 1) + 2 * block_bytes(kNameRoom + 1) + block_bytes(kInputBuffer) +
           block_bytes(kOutputBuffer) + block_bytes(static_cast<std::uint32_t>(p.scanline_store_bytes)) +
           block_bytes(static_cast<std::uint32_t>(p.plane_store_bytes)) +
           block_bytes(p.decode_scratch_bytes + DecodeScratch::kSlack);
}

} // namespace kolvex::dos
