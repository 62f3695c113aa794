// The block conversion of the AVX2 set, with convert_block_row's contract.
#pragma once

#include "convert/block_convert.h"
#include "pcx/avx2.h"

#if KOLVEX_AVX2_CODERS
namespace kolvex {

void convert_block_row_avx2(const std::uint8_t* const slots[kBlock], const Plan& plan, std::uint8_t* planes);

} // namespace kolvex
#endif
