// Whether run-length data holds exactly a given number of rows: each row
// decodes whole, and nothing follows the last one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "pcx/pcx_header.h"
#include "pcx/rle.h"
#include "pcx/stream.h"

namespace kolvex::testing {

struct DecodedRows {
    bool exact = false;                 // every row whole, nothing after them
    std::uint32_t whole_rows = 0;       // rows that decoded whole
    std::vector<std::uint8_t> last_row; // the last row decoded
};

inline DecodedRows decode_rows(std::span<const std::uint8_t> packets, std::uint32_t row_bytes, std::uint32_t rows)
{
    MemoryInStream stream(packets);
    DecodeScratch scratch(row_bytes);
    DecodedRows d;
    d.last_row.assign(row_bytes, 0);
    while (d.whole_rows < rows) {
        if (word::decode_scanline(stream, d.last_row.data(), row_bytes, row_bytes, scratch) != Transfer::complete) {
            return d;
        }
        ++d.whole_rows;
    }
    d.exact = stream.get() < 0;
    return d;
}

// The header of a whole file (missing bytes read as zero).
inline PcxHeader header_of(std::span<const std::uint8_t> file)
{
    HeaderBytes b{};
    std::copy_n(file.begin(), std::min(file.size(), b.size()), b.begin());
    return parse_header(b);
}

// The image data of a whole output file: the packets after its header.
inline std::span<const std::uint8_t> image_data(std::span<const std::uint8_t> file)
{
    return file.size() < kHeaderSize ? std::span<const std::uint8_t>{} : file.subspan(kHeaderSize);
}

} // namespace kolvex::testing
