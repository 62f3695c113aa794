// The block conversion for x86-64 processors with AVX2: sixty-four output
// columns at a time. Compiled for AVX2; called only where the processor has
// it (see coder_sets()).
#include "convert/block_convert.h"

#if KOLVEX_X86_VECTOR_SETS

#include <algorithm>
#include <cstring>
#include <immintrin.h>

namespace kolvex {
namespace {

// --- The block conversion ------------------------------------------------
//
// Sixty-four (then thirty-two) output columns from 32 (16) bytes of each slot: the set pixels
// of every nibble counted through a shuffle table and summed over the four
// slots, a count c becoming level c - 1 but never below 0 (a saturating
// subtraction, which is kLevelOfCount's rule), and the four bits of the
// levels gathered into plane bytes by byte masks.

constexpr bool saturating_levels_follow_the_table()
{
    for (unsigned count = 0; count < kLevelOfCount.size(); ++count) {
        if (kLevelOfCount[count] != (count > 0 ? count - 1 : 0)) {
            return false;
        }
    }
    return true;
}
static_assert(saturating_levels_follow_the_table(), "the vectorised levels must be kLevelOfCount's");

} // namespace

KOLVEX_AVX2 void avx2::convert_block_row(const std::uint8_t* const slots[kBlock], const Plan& plan, std::uint8_t* planes)
{
    const std::uint32_t active = std::min(plan.last_column + 1, 2 * plan.in_bytes_per_line);
    const __m128i nibble_bits = _mm_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m128i low_nibbles = _mm_set1_epi8(0x0F);
    // Each group of eight levels reversed, so that the first column lands in
    // a plane byte's most significant bit.
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                             1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    std::uint32_t column = 0;
    // Sixty-four columns at a time from 32 bytes of each slot, then 32.
    const __m256i nibble_bits2 = _mm256_broadcastsi128_si256(nibble_bits);
    const __m256i low_nibbles2 = _mm256_set1_epi8(0x0F);
    for (; column + 64 <= active; column += 64) {
        __m256i upper = _mm256_setzero_si256();
        __m256i lower = _mm256_setzero_si256();
        for (unsigned k = 0; k < kBlock; ++k) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slots[k] + column / 2));
            upper = _mm256_add_epi8(upper, _mm256_shuffle_epi8(nibble_bits2, _mm256_and_si256(_mm256_srli_epi16(x, 4), low_nibbles2)));
            lower = _mm256_add_epi8(lower, _mm256_shuffle_epi8(nibble_bits2, _mm256_and_si256(x, low_nibbles2)));
        }
        // Interleaved per half: columns 0-15 and 32-47, then 16-31 and 48-63.
        const __m256i first = _mm256_unpacklo_epi8(upper, lower);
        const __m256i second = _mm256_unpackhi_epi8(upper, lower);
        const __m256i one = _mm256_set1_epi8(1);
        const __m256i left = _mm256_shuffle_epi8(_mm256_subs_epu8(_mm256_permute2x128_si256(first, second, 0x20), one), reverse);
        const __m256i right = _mm256_shuffle_epi8(_mm256_subs_epu8(_mm256_permute2x128_si256(first, second, 0x31), one), reverse);
        for (unsigned p = 0; p < kPlanes; ++p) {
            const auto shift = static_cast<int>(7 - p);
            const std::uint64_t bits =
                static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(left, shift))) |
                std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(right, shift)))} << 32;
            std::memcpy(planes + static_cast<std::size_t>(p) * plan.out_bytes_per_line + column / 8, &bits, sizeof bits);
        }
    }
    for (; column + 32 <= active; column += 32) {
        __m128i upper = _mm_setzero_si128(); // counts of the even columns (high nibbles)
        __m128i lower = _mm_setzero_si128(); // and of the odd ones
        for (unsigned k = 0; k < kBlock; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slots[k] + column / 2));
            upper = _mm_add_epi8(upper, _mm_shuffle_epi8(nibble_bits, _mm_and_si128(_mm_srli_epi16(x, 4), low_nibbles)));
            lower = _mm_add_epi8(lower, _mm_shuffle_epi8(nibble_bits, _mm_and_si128(x, low_nibbles)));
        }
        const __m256i counts = _mm256_set_m128i(_mm_unpackhi_epi8(upper, lower), _mm_unpacklo_epi8(upper, lower));
        const __m256i levels = _mm256_shuffle_epi8(_mm256_subs_epu8(counts, _mm256_set1_epi8(1)), reverse);
        for (unsigned p = 0; p < kPlanes; ++p) {
            const auto bits = static_cast<std::uint32_t>(
                _mm256_movemask_epi8(_mm256_slli_epi16(levels, static_cast<int>(7 - p))));
            std::memcpy(planes + static_cast<std::size_t>(p) * plan.out_bytes_per_line + column / 8, &bits,
                        sizeof bits);
        }
    }
    word::convert_block_row_from(slots, plan, planes, column / 16);
}

} // namespace kolvex

#endif
