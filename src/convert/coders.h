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

// Eight bytes at a time; runs on every machine.
const CoderSet& word_coders();

// The fastest set this machine can run.
const CoderSet& default_coders();

// Every set this machine can run, the default first: asked of the
// processor at every call, from a constant table.
std::span<const CoderSet* const> coder_sets();

} // namespace kolvex
