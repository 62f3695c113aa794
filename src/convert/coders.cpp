#include "convert/coders.h"

#include <vector>

#include "convert/block_convert.h"
#include "convert/coders_avx2.h"

namespace kolvex {

const CoderSet& word_coders()
{
    static constexpr CoderSet set{"word", false, decode_scanline, convert_block, encode_plane_lines};
    return set;
}

std::span<const CoderSet* const> coder_sets()
{
    // Asked of the processor once, at the first conversion.
    static const std::vector<const CoderSet*> sets = [] {
        std::vector<const CoderSet*> v;
#if KOLVEX_AVX2_CODERS
        if (cpu_has_avx2()) {
            v.push_back(&avx2_coders());
        }
#endif
        v.push_back(&word_coders());
        return v;
    }();
    return sets;
}

const CoderSet& default_coders() { return *coder_sets().front(); }

} // namespace kolvex
