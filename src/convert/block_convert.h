// The block conversion: every 4 x 4 block of input pixels becomes one output
// pixel whose grey level follows from how many of the 16 pixels are set.
//
// Scanline store: four slots, slot k starting k * input BytesPerLine bytes
// in; each slot receives a whole scanline (all its planes, running on into
// the next slots), and only the first plane of each slot is looked at.
// Plane-line store: the four plane lines of one output row, plane p starting
// p * output BytesPerLine bytes in; bit p of a level goes to plane p.
// Pixel x of a line is bit 7 - (x mod 8) of byte x / 8.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "convert/console_sink.h"
#include "pcx/palette.h"
#include "pcx/pcx_header.h"
#include "pcx/stream.h"

namespace kolvex {

inline constexpr unsigned kBlock = 4;

// Grey level of a block by its number of set pixels: none and one share
// black, every further pixel is one level lighter.
inline constexpr std::array<std::uint8_t, kBlock * kBlock + 1> kLevelOfCount = {
    0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
};

inline unsigned get_pixel(const std::uint8_t* line, std::uint32_t x)
{
    return (line[x / 8] >> (7 - x % 8)) & 1U;
}

inline void set_pixel(std::uint8_t* line, std::uint32_t x, unsigned bit)
{
    const auto mask = static_cast<std::uint8_t>(0x80U >> (x % 8));
    line[x / 8] = static_cast<std::uint8_t>(bit ? (line[x / 8] | mask) : (line[x / 8] & ~mask));
}

// Sets pixel x of the four plane lines (each plane_bytes long) to the level.
inline void put_level(std::uint8_t* planes, std::uint32_t plane_bytes, std::uint32_t x, unsigned level)
{
    for (unsigned p = 0; p < 4; ++p) {
        set_pixel(planes + static_cast<std::size_t>(p) * plane_bytes, x, (level >> p) & 1U);
    }
}

// Zero-filled bytes taken from the system's zero pages where it has them, so
// that the parts of a huge store that are never written cost no memory: a
// header may declare 255 planes of 65535 bytes over a file of a few bytes.
class ZeroedBytes {
public:
    void allocate(std::size_t n);
    std::uint8_t* data() const { return bytes_.get(); }

private:
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> bytes_;
};

// Everything one run works on, allocated once the headers are known.
struct RunContext {
    PcxHeader input_header;
    PcxHeader output_header;
    Palette grey_palette = initial_grey_palette();
    ZeroedBytes scanline_store;
    ZeroedBytes plane_store;
    ZeroedBytes decode_scratch;

    // Sizes the stores from the two headers (all products in 32 bits).
    void allocate_stores();
};

// Computes one output row from the four slots into the plane-line store.
// Input pixels at or beyond 8 * in_bpl count as not set; the bits after
// last_column are left alone.
struct BlockGeometry {
    std::uint32_t in_bpl;      // bytes of the first plane of a slot
    std::uint32_t last_column; // index of the last output column
    std::uint32_t out_bpl;     // bytes of a plane line
};
void convert_block(const std::uint8_t* const slots[kBlock], const BlockGeometry& g, std::uint8_t* planes);

namespace reference {
// The same, pixel by pixel through get_pixel and put_level.
void convert_block(const std::uint8_t* const slots[kBlock], const BlockGeometry& g, std::uint8_t* planes);
} // namespace reference

enum class Method : std::uint8_t { fast, pixel_by_pixel };

struct RowsOutcome {
    bool input_complete = true; // every declared scanline arrived
    bool write_failed = false;  // the output refused bytes; the loop stopped there
};

// The row loop: converts every output row the output header declares, writes
// its four plane lines, and shows "\r%3d%% konvertiert" after each row. The
// streams stand right after the two headers.
RowsOutcome convert_rows(InStream& input_stream, OutStream& output_stream, RunContext& ctx, ConsoleSink& console,
                         Method method = Method::fast);

} // namespace kolvex
