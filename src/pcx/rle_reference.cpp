/*
 * Turns packets into scanline bytes and plane lines back into packets, one byte at a time. The two
 * directions share no state beyond the stream each is given. Runs end with their plane line when
 * encoding, while a decoded run may overshoot the scanline, and its surplus is dropped.
 */
#include "pcx/rle.h"

namespace kolvex::reference {

Transfer decode_scanline(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep,
                         DecodeScratch&)
{
    std::uint32_t pos = 0;
    while (pos < total) {
        const int c = stream.get();
        if (c < 0) {
            return Transfer::ended;
        }
        if (static_cast<unsigned>(c) >= kRunFlag) {
            const int v = stream.get();
            if (v < 0) {
                return Transfer::ended;
            }
            // A count of zero takes both packet bytes and yields nothing.
            for (unsigned n = static_cast<unsigned>(c) & kCountMask; n != 0; --n) {
                if (pos < keep) {
                    destination[pos] = static_cast<std::uint8_t>(v);
                }
                // Counts past keep too, so the stream still moves over the whole scanline.
                ++pos;
            }
        } else {
            if (pos < keep) {
                destination[pos] = static_cast<std::uint8_t>(c);
            }
            ++pos;
        }
    }
    return Transfer::complete;
}

void encode_plane_lines(OutStream& stream, const std::uint8_t* planes, std::uint32_t bpl, unsigned plane_count)
{
    for (unsigned p = 0; p < plane_count; ++p) {
        const std::uint8_t* line = planes + static_cast<std::size_t>(p) * bpl;
        std::uint32_t i = 0;
        while (i < bpl) {
            const std::uint8_t b = line[i];
            std::uint32_t k = 1;
            // The bound is tested before the read; 100 equal bytes split into runs of 63 and 37.
            while (i + k < bpl && line[i + k] == b && k < kMaxRun) {
                ++k;
            }
            if (k > 1) {
                stream.put(static_cast<std::uint8_t>(kRunFlag + k));
                stream.put(b);
            } else if (b >= kRunFlag) {
                // Written bare, 0xC5 would read back as a run byte, so it goes out as 0xC1 0xC5.
                stream.put(static_cast<std::uint8_t>(kRunFlag + 1));
                stream.put(b);
            } else {
                stream.put(b);
            }
            i += k;
        }
    }
}

} // namespace kolvex::reference
