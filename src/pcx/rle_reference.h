// The packet coders written as plainly as the rules they follow, byte by
// byte: what every faster set is checked against. Linked into the tests,
// fuzzers and benchmarks only.
#pragma once

#include "pcx/rle.h"

namespace kolvex::reference {

// decode_scanline's contract; the scratch is not used.
Transfer decode_scanline(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep,
                         DecodeScratch& unused);
void encode_plane_lines(OutStream& stream, const std::uint8_t* planes, std::uint32_t bytes_per_line,
                        unsigned plane_count);

} // namespace kolvex::reference
