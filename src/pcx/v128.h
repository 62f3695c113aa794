// A small layer of 128-bit byte vectors, written once for the processors
// that have them everywhere a build runs: x86-64 with SSSE3 (its function
// attribute compiles a function for it; the coder table asks the processor
// first), aarch64 with NEON and WebAssembly with SIMD128 (every processor
// of those builds has them). The 128-bit set of coders is written over
// these few operations alone, so that it is the same code on all three.
//
// Every operation works on sixteen bytes, byte 0 first in memory. A lane
// is "set" when all its bits are one (what eq() gives); mask16 and mask64
// read set lanes into bits, lane i into bit i. on<k>(x, next) is x from
// byte k on, then next's first k bytes; min() is per byte, unsigned. The
// index bytes of table() are 0..15 or 0x80 and above (a zero byte): the
// one meaning all three byte shuffles share.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <tmmintrin.h>
#define KOLVEX_V128_SET 1
#define KOLVEX_V128 __attribute__((target("ssse3")))
#elif defined(__aarch64__) && defined(__ARM_NEON) && defined(__BYTE_ORDER__) &&                                        \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#include <arm_neon.h>
#define KOLVEX_V128_SET 1
#define KOLVEX_V128
#elif defined(__wasm_simd128__)
#include <wasm_simd128.h>
#define KOLVEX_V128_SET 1
#define KOLVEX_V128
#else
#define KOLVEX_V128_SET 0
#endif

#if KOLVEX_V128_SET

namespace kolvex::vec {

#if defined(__x86_64__)

using V = __m128i;

KOLVEX_V128 inline V load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
KOLVEX_V128 inline void store(void* p, V x) { _mm_storeu_si128(static_cast<__m128i*>(p), x); }
KOLVEX_V128 inline V splat(std::uint8_t b) { return _mm_set1_epi8(static_cast<char>(b)); }
KOLVEX_V128 inline V of64(std::uint64_t low, std::uint64_t high)
{
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}
KOLVEX_V128 inline std::uint64_t low64(V x) { return static_cast<std::uint64_t>(_mm_cvtsi128_si64(x)); }
KOLVEX_V128 inline std::uint64_t high64(V x) { return low64(_mm_unpackhi_epi64(x, x)); }
KOLVEX_V128 inline V zero() { return _mm_setzero_si128(); }
KOLVEX_V128 inline V bit_and(V a, V b) { return _mm_and_si128(a, b); }
KOLVEX_V128 inline V bit_or(V a, V b) { return _mm_or_si128(a, b); }
KOLVEX_V128 inline V add(V a, V b) { return _mm_add_epi8(a, b); }
KOLVEX_V128 inline V sub_saturated(V a, V b) { return _mm_subs_epu8(a, b); }
KOLVEX_V128 inline V eq(V a, V b) { return _mm_cmpeq_epi8(a, b); }
// The bits of `set` where mask has them, of `clear` elsewhere.
KOLVEX_V128 inline V pick(V mask, V set, V clear) { return _mm_or_si128(_mm_and_si128(mask, set), _mm_andnot_si128(mask, clear)); }
// Byte i of the result is byte index[i] of bytes (zero for 0x80 and above).
KOLVEX_V128 inline V table(V bytes, V index) { return _mm_shuffle_epi8(bytes, index); }
template <int k> KOLVEX_V128 inline V on(V x, V next) { return _mm_alignr_epi8(next, x, k); }
KOLVEX_V128 inline V min(V a, V b) { return _mm_min_epu8(a, b); }
// Bytes 0..7 of a and b by turns (a first), and bytes 8..15.
KOLVEX_V128 inline V zip_low(V a, V b) { return _mm_unpacklo_epi8(a, b); }
KOLVEX_V128 inline V zip_high(V a, V b) { return _mm_unpackhi_epi8(a, b); }
// Each byte's upper four bits, as 0..15.
KOLVEX_V128 inline V high_nibbles(V x) { return _mm_and_si128(_mm_srli_epi16(x, 4), _mm_set1_epi8(0x0F)); }
KOLVEX_V128 inline std::uint32_t mask16(V lanes) { return static_cast<std::uint32_t>(_mm_movemask_epi8(lanes)); }
// Bit `bit` of each byte, byte i into bit i.
KOLVEX_V128 inline std::uint32_t bits16(V x, unsigned bit)
{
    return static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_slli_epi16(x, static_cast<int>(7 - bit))));
}
KOLVEX_V128 inline std::uint64_t mask64(V a, V b, V c, V d)
{
    return std::uint64_t{mask16(a)} | std::uint64_t{mask16(b)} << 16 | std::uint64_t{mask16(c)} << 32 |
           std::uint64_t{mask16(d)} << 48;
}

#elif defined(__aarch64__)

using V = uint8x16_t;

inline V load(const void* p) { return vld1q_u8(static_cast<const std::uint8_t*>(p)); }
inline void store(void* p, V x) { vst1q_u8(static_cast<std::uint8_t*>(p), x); }
inline V splat(std::uint8_t b) { return vdupq_n_u8(b); }
inline V of64(std::uint64_t low, std::uint64_t high)
{
    return vreinterpretq_u8_u64(vcombine_u64(vcreate_u64(low), vcreate_u64(high)));
}
inline std::uint64_t low64(V x) { return vgetq_lane_u64(vreinterpretq_u64_u8(x), 0); }
inline std::uint64_t high64(V x) { return vgetq_lane_u64(vreinterpretq_u64_u8(x), 1); }
inline V zero() { return vdupq_n_u8(0); }
inline V bit_and(V a, V b) { return vandq_u8(a, b); }
inline V bit_or(V a, V b) { return vorrq_u8(a, b); }
inline V add(V a, V b) { return vaddq_u8(a, b); }
inline V sub_saturated(V a, V b) { return vqsubq_u8(a, b); }
inline V eq(V a, V b) { return vceqq_u8(a, b); }
inline V pick(V mask, V set, V clear) { return vbslq_u8(mask, set, clear); }
inline V table(V bytes, V index) { return vqtbl1q_u8(bytes, index); }
template <int k> inline V on(V x, V next) { return vextq_u8(x, next, k); }
inline V min(V a, V b) { return vminq_u8(a, b); }
inline V zip_low(V a, V b) { return vzip1q_u8(a, b); }
inline V zip_high(V a, V b) { return vzip2q_u8(a, b); }
inline V high_nibbles(V x) { return vshrq_n_u8(x, 4); }
// NEON has no byte mask: each set lane keeps its own bit's weight, and
// pairwise additions gather the weights.
inline std::uint32_t mask16(V lanes)
{
    const V weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const V w = vandq_u8(lanes, weights);
    return vaddv_u8(vget_low_u8(w)) | static_cast<std::uint32_t>(vaddv_u8(vget_high_u8(w))) << 8;
}
inline std::uint32_t bits16(V x, unsigned bit) { return mask16(vtstq_u8(x, vdupq_n_u8(static_cast<std::uint8_t>(1U << bit)))); }
inline std::uint64_t mask64(V a, V b, V c, V d)
{
    const V weights = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    V s = vpaddq_u8(vandq_u8(a, weights), vandq_u8(b, weights));
    const V t = vpaddq_u8(vandq_u8(c, weights), vandq_u8(d, weights));
    s = vpaddq_u8(s, t);
    s = vpaddq_u8(s, s);
    return vgetq_lane_u64(vreinterpretq_u64_u8(s), 0);
}

#else // WebAssembly SIMD128

using V = v128_t;

inline V load(const void* p) { return wasm_v128_load(p); }
inline void store(void* p, V x) { wasm_v128_store(p, x); }
inline V splat(std::uint8_t b) { return wasm_u8x16_splat(b); }
inline V of64(std::uint64_t low, std::uint64_t high) { return wasm_u64x2_make(low, high); }
inline std::uint64_t low64(V x) { return wasm_u64x2_extract_lane(x, 0); }
inline std::uint64_t high64(V x) { return wasm_u64x2_extract_lane(x, 1); }
inline V zero() { return wasm_i64x2_const(0, 0); }
inline V bit_and(V a, V b) { return wasm_v128_and(a, b); }
inline V bit_or(V a, V b) { return wasm_v128_or(a, b); }
inline V add(V a, V b) { return wasm_i8x16_add(a, b); }
inline V sub_saturated(V a, V b) { return wasm_u8x16_sub_sat(a, b); }
inline V eq(V a, V b) { return wasm_i8x16_eq(a, b); }
inline V pick(V mask, V set, V clear) { return wasm_v128_bitselect(set, clear, mask); }
inline V table(V bytes, V index) { return wasm_i8x16_swizzle(bytes, index); }
template <int k> inline V on(V x, V next)
{
    return wasm_i8x16_shuffle(x, next, k, k + 1, k + 2, k + 3, k + 4, k + 5, k + 6, k + 7, k + 8, k + 9, k + 10, k + 11,
                              k + 12, k + 13, k + 14, k + 15);
}
inline V min(V a, V b) { return wasm_u8x16_min(a, b); }
inline V zip_low(V a, V b)
{
    return wasm_i8x16_shuffle(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
}
inline V zip_high(V a, V b)
{
    return wasm_i8x16_shuffle(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
}
inline V high_nibbles(V x) { return wasm_u8x16_shr(x, 4); }
inline std::uint32_t mask16(V lanes) { return wasm_i8x16_bitmask(lanes); }
inline std::uint32_t bits16(V x, unsigned bit) { return wasm_i8x16_bitmask(wasm_i8x16_shl(x, 7 - bit)); }
inline std::uint64_t mask64(V a, V b, V c, V d)
{
    return std::uint64_t{mask16(a)} | std::uint64_t{mask16(b)} << 16 | std::uint64_t{mask16(c)} << 32 |
           std::uint64_t{mask16(d)} << 48;
}

#endif

// The last byte of before, then bytes 0..14 of x.
KOLVEX_V128 inline V after(V before, V x) { return on<15>(before, x); }

// Lane i set where bit i of bits is.
KOLVEX_V128 inline V lanes16(std::uint32_t bits)
{
    const V weights = of64(0x8040201008040201ULL, 0x8040201008040201ULL);
    const V spread = table(of64(bits, 0), of64(0, 0x0101010101010101ULL));
    return eq(bit_and(spread, weights), weights);
}

// Eight bytes stored from the low or the high half.
KOLVEX_V128 inline void store_low8(std::uint8_t* p, V x)
{
    const std::uint64_t w = low64(x);
    std::memcpy(p, &w, sizeof w);
}
KOLVEX_V128 inline void store_high8(std::uint8_t* p, V x)
{
    const std::uint64_t w = high64(x);
    std::memcpy(p, &w, sizeof w);
}

} // namespace kolvex::vec

#endif
