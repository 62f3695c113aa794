/*
 * Turns four scanlines into one output row by counting each 4x4 block's set pixels and storing the
 * level looked up for that count.
 */
#include "convert/block_convert.h"

namespace kolvex::reference {

void convert_block_row(const std::uint8_t* const slots[kBlock], const Plan& plan, std::uint8_t* planes)
{
    const std::uint64_t pixels = 8ULL * plan.in_bytes_per_line;
    for (std::uint32_t c = 0; c <= plan.last_column; ++c) {
        unsigned count = 0;
        for (unsigned k = 0; k < kBlock; ++k) {
            for (std::uint32_t x = kBlock * c; x < kBlock * c + kBlock; ++x) {
                // With 1 byte per line, column 2 (x 8 to 11) counts nothing.
                if (x < pixels) {
                    count += get_pixel(slots[k], x);
                }
            }
        }
        put_level(planes, plan.out_bytes_per_line, c, kLevelOfCount[count]);
    }
}

} // namespace kolvex::reference
