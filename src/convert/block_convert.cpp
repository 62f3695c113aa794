#include "convert/block_convert.h"

#include "convert/block_parts.h"

namespace kolvex {

void convert_block(const std::uint8_t* const slots[kBlock], const Plan& plan, std::uint8_t* planes)
{
    block_parts::convert_groups_from(slots, plan, planes, 0);
}

} // namespace kolvex
