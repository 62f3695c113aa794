// The three hot loops of a conversion as one table: the scanline decoder,
// the block conversion and the plane-line encoder. Every set keeps the same
// contract (see each function's header) and writes exactly what the
// pixel-by-pixel reference set writes; the row loop only ever calls
// through a set.
#pragma once

#include <cstdint>
#include <cstddef>

#include "convert/plan.h"
#include "pcx/rle.h"
#include "pcx/stream.h"

namespace kolvex {

// What a set needs of the processor, beyond what the build itself
// guarantees: a set whose instructions every processor of the build's
// target has (NEON on aarch64, SIMD128 in wasm) needs nothing and is in the
// table only where it is built.
enum CoderNeeds : std::uint32_t {
    kNeedsNothing = 0,
    kNeedsAvx2 = 1U << 0,   // AVX2, POPCNT and BMI1
    kNeedsAvx512 = 1U << 1, // AVX-512 F, BW, VBMI and VBMI2, and BMI2
    kNeedsSsse3 = 1U << 2,  // SSSE3 (the 128-bit set on x86-64)
};

struct CoderSet {
    const char* name;
    std::uint32_t needs; // CoderNeeds

    Transfer (*decode_scanline)(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep,
                                DecodeScratch& scratch);
    void (*convert_block_row)(const std::uint8_t* const slots[kBlock], const Plan& plan, std::uint8_t* planes);
    void (*encode_plane_lines)(OutStream& stream, const std::uint8_t* planes, std::uint32_t bytes_per_line,
                               unsigned plane_count);
};

// Every set this machine can run, fastest first and the word set (eight
// bytes at a time, on every machine) last.
class CoderSets {
public:
    void add(const CoderSet* set) { sets_[count_++] = set; }
    const CoderSet* const* begin() const { return sets_; }
    const CoderSet* const* end() const { return sets_ + count_; }
    std::size_t size() const { return count_; }
    const CoderSet* front() const { return sets_[0]; }      // the fastest
    const CoderSet* back() const { return sets_[count_ - 1]; } // the word set

    static constexpr std::size_t kMost = 4;

private:
    const CoderSet* sets_[kMost] = {};
    std::size_t count_ = 0;
};

// The sets of a constant table, in priority order, whose needs this
// processor meets: asked of the processor at every call (a few
// instructions).
CoderSets coder_sets();

// The fastest set this machine can run.
const CoderSet& default_coders();

namespace reference {
// The byte-by-byte and pixel-by-pixel set, for the tests, fuzzers and
// benchmarks; never in the tool (its library is linked only there).
const CoderSet& coders();
} // namespace reference

} // namespace kolvex
