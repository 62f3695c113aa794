// One whole conversion on memory streams, as the tests and fuzzers run it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "convert/convert.h"
#include "support/pcx_builder.h"

namespace kolvex::testing {

struct Converted {
    Outcome outcome = Outcome::converted;
    Bytes file;                                                 // everything written
    std::vector<std::pair<std::uint32_t, std::uint32_t>> rows; // each progress call: row, last row
};

// chunk: how many bytes the input stream hands out at a time (0: all at once).
inline Converted convert_bytes(std::span<const std::uint8_t> input, const CoderSet& coders,
                               const Palette& palette = initial_grey_palette(), std::size_t chunk = 0)
{
    ChunkedInStream in(input, chunk == 0 ? input.size() + 1 : chunk);
    MemoryOutStream out;
    Converted c;
    auto note_row = [&c](std::uint32_t row, std::uint32_t last_row) { c.rows.emplace_back(row, last_row); };
    c.outcome = convert_image(in, out, palette, progress_to(note_row), coders);
    c.file = out.bytes();
    return c;
}

} // namespace kolvex::testing
