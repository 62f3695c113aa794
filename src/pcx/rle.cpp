// The word-wise set of packet coders: the loops of rle_word.h in their frames.
#include "pcx/rle.h"

#include "pcx/rle_word.h"

namespace kolvex {

Transfer word::decode_scanline(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep,
                               DecodeScratch& scratch)
{
    // The packet loop is a template argument; the AVX2 set passes its own block decoder to this
    // same frame.
    return rle_word::decode_scanline_through<rle_word::decode_packets>(stream, destination, total, keep, scratch);
}

Transfer read_scanline(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep)
{
    // The skip runs only once all kept bytes have arrived. With total 100 and keep 80 it passes
    // over 20 bytes, leaving the stream at the next scanline. The subtraction is unsigned, so keep
    // must not exceed total.
    if (stream.read({destination, keep}) < keep || stream.skip(total - keep) < total - keep) {
        return Transfer::ended;
    }
    return Transfer::complete;
}

void word::encode_plane_lines(OutStream& stream, const std::uint8_t* planes, std::uint32_t bytes_per_line,
                              unsigned plane_count)
{
    rle_word::encode_plane_lines_through<rle_word::encode_line<rle_word::word_singles>>(stream, planes, bytes_per_line,
                                                                                        plane_count);
}

} // namespace kolvex
