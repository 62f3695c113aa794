// Whether this build carries the x86 vector sets, AVX2 and AVX-512 (x86-64
// with GCC or clang), and the attributes that compile one function for AVX2
// or for AVX-512 (BW, VBMI, VBMI2, with BMI2). Only functions that carry
// them use those instructions, and the coder table hands them out only
// where the processor says it has them. On Windows GCC keeps the stack
// aligned to 16 bytes only, so a vector register it spills may land on an
// address that an aligned move faults at: the Windows toolchain has the
// assembler write every aligned vector move as an unaligned one, which is
// as fast on aligned data (CMakeLists.txt).
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#define KOLVEX_X86_VECTOR_SETS 1
#define KOLVEX_AVX2 __attribute__((target("avx2,popcnt,bmi")))
#define KOLVEX_AVX512 __attribute__((target("avx2,popcnt,bmi,bmi2,avx512f,avx512bw,avx512vbmi,avx512vbmi2")))
#else
#define KOLVEX_X86_VECTOR_SETS 0
#endif
