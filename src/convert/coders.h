// The three hot loops of a conversion as one table: the scanline decoder,
// the block conversion and the plane-line encoder. Every set keeps the same
// contract (see each function's header) and writes exactly what the
// pixel-by-pixel reference set writes; the row loop only ever calls
// through a set.
#pragma once

#include <cstdint>
#include <span>

#include "convert/plan.h"
#include "pcx/rle.h"
#include "pcx/stream.h"

namespace kolvex {

struct CoderSet {
    const char* name;
    Transfer (*decode_scanline)(InStream& stream, std::uint8_t* destination, std::uint32_t total, std::uint32_t keep,
                                DecodeScratch& scratch);
    void (*convert_block_row)(const std::uint8_t* const slots[kBlock], const Plan& plan, std::uint8_t* planes);
    void (*encode_plane_lines)(OutStream& stream, const std::uint8_t* planes, std::uint32_t bytes_per_line,
                               unsigned plane_count);
};

// The fastest set this machine can run.
const CoderSet& default_coders();

// Every set this machine can run, fastest first and the word set (eight
// bytes at a time, on every machine) last: a constant table, trimmed by
// what the processor says it can run, asked again at every call (a few
// instructions).
std::span<const CoderSet* const> coder_sets();

namespace reference {
// The byte-by-byte and pixel-by-pixel set, for the tests, fuzzers and
// benchmarks; never in the tool (its library is linked only there).
const CoderSet& coders();
} // namespace reference

} // namespace kolvex
