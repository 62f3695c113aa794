#include "convert/plan.h"

#include <algorithm>

namespace kolvex {
namespace {

constexpr std::uint8_t kOutputVersion = 2;
constexpr std::uint16_t kOutputPaletteInfo = 1;

} // namespace

Plan plan_conversion(const PcxHeader& in)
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

bool is_own_result(const PcxHeader& h)
{
    return h.Manufacturer == kPcxManufacturer && h.Version == kOutputVersion && h.BitsPerPixel == 1 &&
           h.NPlanes == kPlanes && h.PaletteInfo == kOutputPaletteInfo &&
           h.HDpi == static_cast<std::uint16_t>(h.Xmax - h.Xmin) && h.VDpi == static_cast<std::uint16_t>(h.Ymax - h.Ymin);
}

bool may_replace_output(std::span<const std::uint8_t> head)
{
    if (head.size() < kHeaderSize || head[0] != kPcxManufacturer) {
        return true;
    }
    HeaderBytes bytes{};
    std::copy_n(head.begin(), kHeaderSize, bytes.begin());
    const PcxHeader h = parse_header(bytes);
    constexpr std::uint8_t kLastWrittenVersion = 5;
    return is_own_result(h) || (h.Version > kLastWrittenVersion && judge_header(h).has_value());
}

PcxHeader derive_output_header(const PcxHeader& in, const Plan& plan, const Palette& palette)
{
    PcxHeader out;
    out.Manufacturer = kPcxManufacturer;
    out.Version = kOutputVersion;
    // The data written is always run-length coded, whatever the input
    // claimed: a copied 0 ("uncompressed") makes readers misread the image.
    out.Encoding = kRunLengthEncoding;
    out.BitsPerPixel = 1;
    out.Xmin = in.Xmin;
    out.Ymin = in.Ymin;
    out.Xmax = static_cast<std::uint16_t>(in.Xmin + plan.last_column);
    out.Ymax = static_cast<std::uint16_t>(in.Ymin + plan.last_row);
    out.HDpi = static_cast<std::uint16_t>(plan.last_column);
    out.VDpi = static_cast<std::uint16_t>(plan.last_row);
    out.Colormap = palette;
    out.Reserved = in.Reserved;
    out.NPlanes = kPlanes;
    out.BytesPerLine = static_cast<std::uint16_t>(plan.out_bytes_per_line);
    out.PaletteInfo = kOutputPaletteInfo;
    out.Tail = in.Tail;
    return out;
}

} // namespace kolvex
