/*
 * Hands out one constant set of this namespace's plain functions, which needs nothing of the
 * processor.
 */
#include "convert/block_convert.h"
#include "convert/coders.h"
#include "pcx/rle.h"

namespace kolvex::reference {

const CoderSet& coders()
{
    static constexpr CoderSet set{"reference", kNeedsNothing, decode_scanline, convert_block_row, encode_plane_lines};
    return set;
}

} // namespace kolvex::reference
