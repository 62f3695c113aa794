#include "pcx/rle.h"

#include "pcx/rle_parts.h"

namespace kolvex {

Transfer decode_scanline(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep,
                         DecodeScratch& scratch)
{
    return rle_parts::decode_scanline_with(stream, destination, total, keep, scratch,
                                           [](const std::uint8_t* p, const std::uint8_t* end, std::uint8_t* s,
                                              std::uint32_t& pos, std::uint32_t limit) {
                                               return rle_parts::decode_buffered(p, end, s, pos, limit);
                                           });
}

Transfer read_scanline(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep)
{
    if (stream.read({destination, keep}) < keep || stream.skip(total - keep) < total - keep) {
        return Transfer::ended;
    }
    return Transfer::complete;
}

void encode_plane_lines(OutStream& stream, const std::uint8_t* planes, std::uint32_t bytes_per_line,
                        unsigned plane_count)
{
    for (unsigned p = 0; p < plane_count; ++p) {
        rle_parts::encode_line_with(planes + static_cast<std::size_t>(p) * bytes_per_line, bytes_per_line, stream,
                                    [](std::uint8_t* o, std::uint64_t w, const std::uint8_t* bytes, unsigned count) {
                                        return rle_parts::word_singles(o, w, bytes, count);
                                    });
    }
}

} // namespace kolvex
