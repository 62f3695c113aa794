/*
 * Derives the header of a result and recognises such headers again in existing files. What marks
 * an own result is chiefly that HDpi and VDpi hold the last column and row, so
 * derive_output_header and is_own_result must change together.
 */
#include "convert/plan.h"

#include <algorithm>

namespace kolvex {
namespace {

constexpr std::uint8_t kOutputVersion = 2;
constexpr std::uint16_t kOutputPaletteInfo = 1;

} // namespace

bool is_own_result(const PcxHeader& h)
{
    // Xmin 10 and Xmax 209 need an HDpi of 199; the casts bring the int differences back to the
    // header's 16 bits.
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
    // Above Version 5 a refusal by judge_header makes the file replaceable, and an accepted header
    // keeps it.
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
    // An input from 0 to 1727 has last_column 431, which becomes Xmax here.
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
