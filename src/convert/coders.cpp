#include "convert/coders.h"

#include <array>

#include "convert/block_convert.h"

namespace kolvex {

const CoderSet& word_coders()
{
    static constexpr CoderSet set{"word", false, decode_scanline, convert_block, encode_plane_lines};
    return set;
}

const CoderSet& default_coders() { return word_coders(); }

std::span<const CoderSet* const> coder_sets()
{
    static const std::array<const CoderSet*, 1> sets = {&word_coders()};
    return sets;
}

} // namespace kolvex
