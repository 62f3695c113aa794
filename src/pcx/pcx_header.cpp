/*
 * Turns the 128 header bytes into a struct of numbers and back, field by field at fixed offsets,
 * so neither the machine's byte order nor struct padding matters. Reading goes from the stream
 * through a zeroed buffer into the parser; writing serializes the whole block and sends it at
 * once. Parsing accepts any values; judge_header decides separately whether they describe an
 * image.
 */
#include "pcx/pcx_header.h"

#include <algorithm>

namespace kolvex {
namespace {

std::uint16_t get16(const HeaderBytes& b, std::size_t at)
{
    // Low byte first: 0x80 then 0x02 gives 0x80 | 0x200 = 640.
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

void put16(HeaderBytes& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<std::uint8_t>(v & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// Tail's 58 bytes from here end exactly at kHeaderSize.
constexpr std::size_t kTailAt = 70;

} // namespace

PcxHeader parse_header(const HeaderBytes& b)
{
    PcxHeader h;
    h.Manufacturer = b[0];
    h.Version = b[1];
    h.Encoding = b[2];
    h.BitsPerPixel = b[3];
    h.Xmin = get16(b, 4);
    h.Ymin = get16(b, 6);
    h.Xmax = get16(b, 8);
    h.Ymax = get16(b, 10);
    h.HDpi = get16(b, 12);
    h.VDpi = get16(b, 14);
    std::copy_n(b.begin() + kColormapAt, h.Colormap.size(), h.Colormap.begin());
    h.Reserved = b[64];
    h.NPlanes = b[65];
    h.BytesPerLine = get16(b, 66);
    h.PaletteInfo = get16(b, 68);
    std::copy_n(b.begin() + kTailAt, h.Tail.size(), h.Tail.begin());
    return h;
}

HeaderBytes serialize_header(const PcxHeader& h)
{
    HeaderBytes b{};
    b[0] = h.Manufacturer;
    b[1] = h.Version;
    b[2] = h.Encoding;
    b[3] = h.BitsPerPixel;
    put16(b, 4, h.Xmin);
    put16(b, 6, h.Ymin);
    put16(b, 8, h.Xmax);
    put16(b, 10, h.Ymax);
    put16(b, 12, h.HDpi);
    put16(b, 14, h.VDpi);
    std::copy(h.Colormap.begin(), h.Colormap.end(), b.begin() + kColormapAt);
    b[64] = h.Reserved;
    b[65] = h.NPlanes;
    put16(b, 66, h.BytesPerLine);
    put16(b, 68, h.PaletteInfo);
    std::copy(h.Tail.begin(), h.Tail.end(), b.begin() + kTailAt);
    return b;
}

Transfer read_pcx_header(InStream& stream, PcxHeader& header)
{
    HeaderBytes bytes{};
    const std::size_t got = stream.read(bytes);
    // Parsed even after a short read: a PCX file cut before offset 66 gets BytesPerLine 0, which
    // judge_header refuses.
    header = parse_header(bytes);
    return got == bytes.size() ? Transfer::complete : Transfer::ended;
}

void write_pcx_header(OutStream& stream, const PcxHeader& header)
{
    stream.write(serialize_header(header));
}

std::optional<Outcome> judge_header(const PcxHeader& in)
{
    if (in.Manufacturer != kPcxManufacturer || in.BitsPerPixel > 1) {
        return Outcome::not_monochrome;
    }
    // The corners are inclusive, so Xmax == Xmin is an image one pixel wide and passes.
    if (in.Xmax < in.Xmin || in.Ymax < in.Ymin || in.BytesPerLine == 0 || in.NPlanes == 0) {
        return Outcome::damaged_header;
    }
    return std::nullopt;
}

} // namespace kolvex
