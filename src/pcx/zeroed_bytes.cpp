// Kept in a file of its own: a test build may link another definition of
// these two functions (one that fails on purpose) in place of this one.
#include "pcx/zeroed_bytes.h"

#include <cstdlib>

namespace kolvex {

std::uint8_t* allocate_zeroed(std::size_t n) noexcept
{
    return static_cast<std::uint8_t*>(std::calloc(n == 0 ? 1 : n, 1));
}

void release_zeroed(std::uint8_t* bytes) noexcept { std::free(bytes); }

} // namespace kolvex
