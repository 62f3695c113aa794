// Whether this build carries the AVX2 coder sets (x86-64 with GCC or clang,
// outside Windows), and the attribute that compiles one function for AVX2.
// Only functions that carry it use AVX2 instructions, and the coder table
// hands them out only where the processor says it has AVX2.
#pragma once

#if defined(__x86_64__) && !defined(_WIN32) && defined(__GNUC__)
#define KOLVEX_AVX2_CODERS 1
#define KOLVEX_AVX2 __attribute__((target("avx2,popcnt,bmi")))
#else
#define KOLVEX_AVX2_CODERS 0
#endif
