#include "convert/coders.h"

#include "convert/block_convert.h"
#include "convert/coders_avx2.h"

namespace kolvex {
namespace {

constexpr CoderSet kWordCoders{"word", false, decode_scanline, convert_block, encode_plane_lines};

// Every set there is, fastest first; coder_sets() drops those this
// processor cannot run. A constant table: nothing to build at start.
constexpr const CoderSet* kSets[] = {
#if KOLVEX_AVX2_CODERS
    &kAvx2Coders,
#endif
    &kWordCoders,
};

} // namespace

const CoderSet& word_coders() { return kWordCoders; }

std::span<const CoderSet* const> coder_sets()
{
    const std::span<const CoderSet* const> all(kSets);
#if KOLVEX_AVX2_CODERS
    if (!cpu_has_avx2()) {
        return all.subspan(1);
    }
#endif
    return all;
}

const CoderSet& default_coders() { return *coder_sets().front(); }

} // namespace kolvex
