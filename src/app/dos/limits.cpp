// The limits as symbols of the linked image, for make_exe.py to hold
// against the heap the image leaves: no code, only the assembler's
// constants (the function is never called).
#include "app/dos/limits.h"

namespace kolvex::dos {
namespace {

template <unsigned Planes>
constexpr std::uint32_t kLimit = kWidestBytesPerLine[Planes - 1];

#define KOLVEX_LIMITS(n)                                                                                                  \
    ".globl kolvex_dos_widest_" #n "\n\t.set kolvex_dos_widest_" #n ", %c[widest" #n "]\n\t"                              \
    ".globl kolvex_dos_heap_" #n "\n\t.set kolvex_dos_heap_" #n ", %c[heap" #n "]\n\t"                                    \
    ".globl kolvex_dos_heap_past_" #n "\n\t.set kolvex_dos_heap_past_" #n ", %c[past" #n "]\n\t"                          \
    ".globl kolvex_dos_buffer_past_" #n "\n\t.set kolvex_dos_buffer_past_" #n ", %c[buffer" #n "]\n\t"
#define KOLVEX_LIMIT_VALUES(n)                                                                                            \
    [widest##n] "i"(kLimit<n>), [heap##n] "i"(heap_for(kLimit<n>, n)), [past##n] "i"(heap_for(kLimit<n> + 1, n)),        \
        [buffer##n] "i"(fits_output_buffer(kLimit<n> + 1, n) ? 1 : 0)

static_assert(fits_output_buffer(kLimit<1>, 1) && fits_output_buffer(kLimit<4>, 4));

[[gnu::used]] void export_limits()
{
    asm(".globl kolvex_dos_stack_bytes\n\t.set kolvex_dos_stack_bytes, %c[stack]\n\t" KOLVEX_LIMITS(1) KOLVEX_LIMITS(2)
            KOLVEX_LIMITS(3) KOLVEX_LIMITS(4)
        :
        : [stack] "i"(kStackBytes), KOLVEX_LIMIT_VALUES(1), KOLVEX_LIMIT_VALUES(2), KOLVEX_LIMIT_VALUES(3),
          KOLVEX_LIMIT_VALUES(4));
}

} // namespace
} // namespace kolvex::dos
