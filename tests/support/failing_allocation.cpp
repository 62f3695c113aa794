/*
 * Defines the zeroed allocation pair over calloc and free, counting calls so that a chosen one
 * returns null.
 */
#include "support/failing_allocation.h"

#include <cstdlib>

#include "pcx/zeroed_bytes.h"

namespace kolvex {
namespace {

unsigned g_calls = 0;
unsigned g_fail_at = 0;

} // namespace

std::uint8_t* allocate_zeroed(std::size_t n) noexcept
{
    if (++g_calls == g_fail_at) {
        return nullptr;
    }
    // Zero bytes become one, as calloc(0) may return null, which would look like failure.
    return static_cast<std::uint8_t*>(std::calloc(n == 0 ? 1 : n, 1));
}

void release_zeroed(std::uint8_t* bytes) noexcept { std::free(bytes); }

void testing::fail_allocation_at(unsigned n)
{
    g_calls = 0;
    g_fail_at = n;
}

unsigned testing::allocation_calls() { return g_calls; }

} // namespace kolvex
