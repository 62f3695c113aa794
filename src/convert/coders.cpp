#include "convert/coders.h"

#if KOLVEX_SET_FROM_ENVIRONMENT
#include <cstdio>
#include <cstdlib>
#include <cstring>
#endif

#include "convert/block_convert.h"
#include "pcx/rle.h"

namespace kolvex {
namespace {

constexpr CoderSet kWordCoders{"word", kNeedsNothing, word::decode_scanline, word::convert_block_row,
                               word::encode_plane_lines};

#if KOLVEX_X86_VECTOR_SETS
constexpr CoderSet kAvx2Coders{"avx2", kNeedsAvx2, avx2::decode_scanline, avx2::convert_block_row,
                               avx2::encode_plane_lines};
constexpr CoderSet kAvx512Coders{"avx512", kNeedsAvx2 | kNeedsAvx512, avx512::decode_scanline,
                                 avx2::convert_block_row, avx512::encode_plane_lines};
#endif

#if KOLVEX_V128_SET
#if KOLVEX_X86_VECTOR_SETS
constexpr CoderSet kV128Coders{"ssse3", kNeedsSsse3, v128::decode_scanline, v128::convert_block_row,
                               v128::encode_plane_lines};
#elif defined(__aarch64__)
constexpr CoderSet kV128Coders{"neon", kNeedsNothing, v128::decode_scanline, v128::convert_block_row,
                               v128::encode_plane_lines};
#else
constexpr CoderSet kV128Coders{"simd128", kNeedsNothing, v128::decode_scanline, v128::convert_block_row,
                               v128::encode_plane_lines};
#endif
#endif

// Every set there is, in priority order (the fastest first): a constant
// table, so that nothing is built at start.
constexpr const CoderSet* kSets[] = {
#if KOLVEX_X86_VECTOR_SETS
    &kAvx512Coders,
    &kAvx2Coders,
#endif
#if KOLVEX_V128_SET
    &kV128Coders,
#endif
    &kWordCoders,
};
static_assert(sizeof kSets / sizeof kSets[0] <= CoderSets::kMost);

// The needs this processor meets. On x86 the processor's word, which also
// tells whether the system keeps the vector registers across task switches.
std::uint32_t needs_met()
{
    std::uint32_t met = kNeedsNothing;
#if KOLVEX_X86_VECTOR_SETS
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi")) {
        met |= kNeedsAvx2;
    }
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
        __builtin_cpu_supports("bmi2")) {
        met |= kNeedsAvx512;
    }
    if (__builtin_cpu_supports("ssse3")) {
        met |= kNeedsSsse3;
    }
#endif
    return met;
}

} // namespace

CoderSets coder_sets()
{
    const std::uint32_t met = needs_met();
    CoderSets sets;
    for (const CoderSet* set : kSets) {
        if ((set->needs & ~met) == 0) {
            sets.add(set);
        }
    }
    return sets;
}

#if KOLVEX_SET_FROM_ENVIRONMENT
// A bench-only build (bench/run.py --set NAME): the set that KOLVEX_SET
// names, where this processor runs it; the tool proper is configured by
// its command line alone and never builds this.
const CoderSet& default_coders()
{
    const CoderSets sets = coder_sets();
    const char* name = std::getenv("KOLVEX_SET");
    for (const CoderSet* set : sets) {
        if (name != nullptr && std::strcmp(set->name, name) == 0) {
            return *set;
        }
    }
    if (name != nullptr) {
        (void)std::fprintf(stderr, "KOLVEX_SET=%s: not a coder set this processor runs\n", name);
        std::abort();
    }
    return *sets.front();
}
#else
const CoderSet& default_coders() { return *coder_sets().front(); }
#endif

} // namespace kolvex
