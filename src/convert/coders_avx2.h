// The coder set for x86-64 processors with AVX2: packets decoded and plane
// bytes expanded through shuffle tables, sixteen slot bytes counted at once.
// Its functions are compiled for AVX2 and called only where the processor
// says it has it (see coder_sets()).
#pragma once

#include "convert/coders.h"

#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#define KOLVEX_AVX2_CODERS 1
namespace kolvex {
extern const CoderSet kAvx2Coders;
// Asks the processor; cheap enough to ask before every conversion.
bool cpu_has_avx2();
} // namespace kolvex
#else
#define KOLVEX_AVX2_CODERS 0
#endif
