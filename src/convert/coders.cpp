#include "convert/coders.h"

#include "convert/block_convert.h"
#include "pcx/rle.h"

namespace kolvex {
namespace {

constexpr CoderSet kWordCoders{"word", word::decode_scanline, word::convert_block_row, word::encode_plane_lines};

#if KOLVEX_AVX2_CODERS
constexpr CoderSet kAvx2Coders{"avx2", avx2::decode_scanline, avx2::convert_block_row, avx2::encode_plane_lines};
constexpr CoderSet kAvx512Coders{"avx512", avx512::decode_scanline, avx2::convert_block_row,
                                 avx512::encode_plane_lines};

bool cpu_has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}

// The processor's word, which also tells whether the system keeps the
// 512-bit registers across task switches.
bool cpu_has_avx512()
{
    return cpu_has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi2");
}
#endif

// Every set there is, fastest first; coder_sets() drops those this
// processor cannot run. A constant table: nothing to build at start.
constexpr const CoderSet* kSets[] = {
#if KOLVEX_AVX2_CODERS
    &kAvx512Coders,
    &kAvx2Coders,
#endif
    &kWordCoders,
};

} // namespace

std::span<const CoderSet* const> coder_sets()
{
    const std::span<const CoderSet* const> all(kSets);
#if KOLVEX_AVX2_CODERS
    if (!cpu_has_avx2()) {
        return all.subspan(2);
    }
    if (!cpu_has_avx512()) {
        return all.subspan(1);
    }
#endif
    return all;
}

const CoderSet& default_coders() { return *coder_sets().front(); }

} // namespace kolvex
