// The conversion as the tool applies its rule, transcribed byte by byte and
// pixel by pixel with nothing left out, for checking the row loop against:
// every scanline is decoded whole into its slot of a store of
// 3 x BytesPerLine + NPlanes x BytesPerLine bytes, its later planes running
// on into the later slots; a run stops at the scanline's end; a scanline
// that the input cuts short leaves the rest of its slot as it was. The row
// loop keeps only what is ever read of each scanline, and must come to the
// same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "convert/plan.h"
#include "pcx/outcome.h"
#include "pcx/pcx_header.h"
#include "support/rows.h"

namespace kolvex::testing {

struct Transcribed {
    Outcome outcome = Outcome::converted;
    std::vector<std::uint8_t> file;
};

inline Transcribed convert_by_the_rule(std::span<const std::uint8_t> input, const Palette& palette)
{
    Transcribed t;
    const PcxHeader in = header_of(input);
    if (const std::optional<Outcome> refusal = judge_header(in)) {
        t.outcome = *refusal;
        return t;
    }
    t.outcome = Outcome::converted;
    // The counts (last column and row, line lengths) and the header are
    // checked on their own elsewhere.
    const Plan plan = plan_conversion(in);
    const HeaderBytes header = serialize_header(derive_output_header(in, plan, palette));
    t.file.assign(header.begin(), header.end());

    const std::uint32_t bpl = in.BytesPerLine;
    const std::uint32_t total = std::uint32_t{in.NPlanes} * bpl;
    std::vector<std::uint8_t> store(3 * std::size_t{bpl} + total, 0);
    std::vector<std::uint8_t> planes(4 * std::size_t{plan.out_bytes_per_line}, 0);
    std::size_t at = kHeaderSize;
    auto next = [&](int& byte) {
        if (at >= input.size()) {
            return false;
        }
        byte = input[at++];
        return true;
    };
    std::uint32_t scanline = 0;
    for (std::uint32_t row = 0; row <= plan.last_row; ++row) {
        for (std::uint32_t k = 0; k < 4; ++k, ++scanline) {
            std::uint8_t* slot = store.data() + std::size_t{k} * bpl;
            bool ended = false;
            std::uint32_t pos = 0;
            while (pos < total && !ended) {
                int c = 0;
                int v = 0;
                if (!next(c)) {
                    ended = true;
                } else if (in.Encoding == kPlainEncoding) {
                    slot[pos++] = static_cast<std::uint8_t>(c);
                } else if (c < 0xC0) {
                    slot[pos++] = static_cast<std::uint8_t>(c);
                } else if (!next(v)) {
                    ended = true;
                } else {
                    for (int n = c & 0x3F; n > 0 && pos < total; --n) {
                        slot[pos++] = static_cast<std::uint8_t>(v);
                    }
                }
            }
            if (ended && scanline < plan.declared_scanlines) {
                t.outcome = Outcome::input_incomplete;
            }
        }
        for (std::uint32_t c = 0; c <= plan.last_column; ++c) {
            unsigned count = 0;
            for (std::uint32_t k = 0; k < 4; ++k) {
                const std::uint8_t* slot = store.data() + std::size_t{k} * bpl;
                for (std::uint32_t x = 4 * c; x < 4 * c + 4; ++x) {
                    if (x < 8 * bpl) { // pixels past the line count as not set
                        count += (slot[x / 8] >> (7 - x % 8)) & 1U;
                    }
                }
            }
            const unsigned level = count == 0 ? 0 : count - 1;
            for (unsigned p = 0; p < 4; ++p) {
                std::uint8_t& byte = planes[p * std::size_t{plan.out_bytes_per_line} + c / 8];
                const auto mask = static_cast<std::uint8_t>(0x80U >> (c % 8));
                byte = static_cast<std::uint8_t>(((level >> p) & 1U) != 0 ? byte | mask : byte & ~mask);
            }
        }
        for (unsigned p = 0; p < 4; ++p) {
            const std::uint8_t* line = planes.data() + p * std::size_t{plan.out_bytes_per_line};
            const std::uint32_t length = plan.out_bytes_per_line;
            for (std::uint32_t i = 0; i < length;) {
                const std::uint8_t b = line[i];
                std::uint32_t k = 1;
                while (i + k < length && line[i + k] == b && k < 63) {
                    ++k;
                }
                if (k > 1 || b >= 0xC0) {
                    t.file.push_back(static_cast<std::uint8_t>(0xC0 + k));
                }
                t.file.push_back(b);
                i += k;
            }
        }
    }
    return t;
}

} // namespace kolvex::testing
