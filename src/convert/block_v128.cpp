// The block conversion over 128-bit vectors (pcx/v128.h): thirty-two output
// columns from sixteen bytes of each slot, as the AVX2 set's 32-column step:
// the set pixels of every nibble counted through a table and summed over
// the four slots, a count c becoming level c - 1 but never below 0, and each
// level bit gathered into plane bytes by a byte mask.
#include "convert/block_convert.h"

#if KOLVEX_V128_SET

#include <algorithm>
#include <cstring>

namespace kolvex {

KOLVEX_V128 void v128::convert_block_row(const std::uint8_t* const slots[kBlock], const Plan& plan,
                                         std::uint8_t* planes)
{
    using vec::V;
    const std::uint32_t active = std::min(plan.last_column + 1, 2 * plan.in_bytes_per_line);
    const V nibble_bits = vec::of64(0x0302020102010100ULL, 0x0403030203020201ULL); // set bits of 0..15
    const V low_nibbles = vec::splat(0x0F);
    const V one = vec::splat(1);
    // Each group of eight levels reversed, so that the first column lands in
    // a plane byte's most significant bit.
    const V reverse = vec::of64(0x0001020304050607ULL, 0x08090A0B0C0D0E0FULL);
    std::uint32_t column = 0;
    for (; column + 32 <= active; column += 32) {
        V upper = vec::zero(); // counts of the even columns (high nibbles)
        V lower = vec::zero(); // and of the odd ones
        for (unsigned k = 0; k < kBlock; ++k) {
            const V x = vec::load(slots[k] + column / 2);
            upper = vec::add(upper, vec::table(nibble_bits, vec::high_nibbles(x)));
            lower = vec::add(lower, vec::table(nibble_bits, vec::bit_and(x, low_nibbles)));
        }
        const V first = vec::table(vec::sub_saturated(vec::zip_low(upper, lower), one), reverse);
        const V second = vec::table(vec::sub_saturated(vec::zip_high(upper, lower), one), reverse);
        for (unsigned p = 0; p < kPlanes; ++p) {
            const std::uint32_t bits = vec::bits16(first, p) | vec::bits16(second, p) << 16;
            std::memcpy(planes + static_cast<std::size_t>(p) * plan.out_bytes_per_line + column / 8, &bits,
                        sizeof bits);
        }
    }
    word::convert_block_row_from(slots, plan, planes, column / 16);
}

} // namespace kolvex

#endif
