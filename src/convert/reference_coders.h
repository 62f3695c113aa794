// The three coders written as plainly as the rules they follow: byte by
// byte and pixel by pixel. They are what every faster set is checked
// against, and are linked into the tests, fuzzers and benchmarks only.
#pragma once

#include "convert/coders.h"

namespace kolvex::reference {

Transfer decode_scanline(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep,
                         DecodeScratch& unused);
void convert_block(const std::uint8_t* const slots[kBlock], const Plan& plan, std::uint8_t* planes);
void encode_plane_lines(OutStream& stream, const std::uint8_t* planes, std::uint32_t bytes_per_line,
                        unsigned plane_count);

const CoderSet& coders();

} // namespace kolvex::reference
