// The block conversion written as plainly as its rule, pixel by pixel: what
// every faster set is checked against. Linked into the tests, fuzzers and
// benchmarks only.
#pragma once

#include "convert/block_convert.h"

namespace kolvex::reference {

void convert_block_row(const std::uint8_t* const slots[kBlock], const Plan& plan, std::uint8_t* planes);

} // namespace kolvex::reference
