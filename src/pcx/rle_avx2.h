// The packet coders of the AVX2 set, with the word set's contracts (rle.h).
#pragma once

#include "pcx/avx2.h"
#include "pcx/rle.h"

#if KOLVEX_AVX2_CODERS
namespace kolvex {

Transfer decode_scanline_avx2(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep,
                              DecodeScratch& scratch);
void encode_plane_lines_avx2(OutStream& stream, const std::uint8_t* planes, std::uint32_t bytes_per_line,
                             unsigned plane_count);

} // namespace kolvex
#endif
