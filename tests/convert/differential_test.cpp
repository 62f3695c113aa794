// Every coder set against the byte-by-byte and pixel-by-pixel reference, on
// random images of every awkward shape: whole runs, byte for byte.
#include <gtest/gtest.h>

#include <random>

#include "convert/reference_coders.h"
#include "support/convert_run.h"

namespace kolvex {
namespace {

using testing::Bytes;

Bytes random_file(std::mt19937& rng, std::string& what)
{
    const unsigned width = 1 + rng() % 300;
    const unsigned height = 1 + rng() % 41;
    const unsigned planes = 1 + rng() % 3;
    const unsigned covering = (width + 7) / 8;
    unsigned bpl = covering + rng() % 4;
    const unsigned shape = rng() % 10;
    if (shape == 0) {
        bpl = 1 + rng() % covering; // the width runs past the line
    }
    PcxHeader h = testing::mono_header(width, height, bpl, planes);
    h.Xmin = static_cast<std::uint16_t>(rng() % 3);
    h.Xmax = static_cast<std::uint16_t>(h.Xmax + h.Xmin);
    if (shape == 1) { // the widened case
        h = testing::mono_header(720, 1 + rng() % 12, 90, 1);
    }
    const std::uint32_t scanline = std::uint32_t{h.NPlanes} * h.BytesPerLine;
    Bytes data;
    const unsigned lines = (h.Ymax - h.Ymin + 1) + rng() % 4;
    const bool garbage = rng() % 4 == 0;
    for (unsigned s = 0; s < lines; ++s) {
        Bytes line(scanline);
        std::uint8_t b = 0;
        for (auto& byte : line) {
            if (rng() % 3 != 0) {
                b = static_cast<std::uint8_t>(rng());
            }
            byte = b;
        }
        if (garbage) { // arbitrary packets: count-0 runs, runs across scanlines
            for (std::size_t i = 0; i < scanline / 2 + 1; ++i) {
                data.push_back(static_cast<std::uint8_t>(rng()));
            }
        } else {
            MemoryOutStream packets;
            reference::encode_plane_lines(packets, line.data(), scanline, 1);
            data = testing::concat(data, packets.bytes());
        }
    }
    if (rng() % 3 == 0) { // cut short anywhere
        data.resize(rng() % (data.size() + 1));
    }
    what = "width " + std::to_string(h.Xmax - h.Xmin + 1) + " height " + std::to_string(h.Ymax - h.Ymin + 1) +
           " bpl " + std::to_string(h.BytesPerLine) + " planes " + std::to_string(h.NPlanes) +
           (garbage ? " garbage" : "") + " data " + std::to_string(data.size());
    return testing::concat(testing::header_bytes(h), data);
}

TEST(Differential, EveryCoderSetMatchesThePixelRule)
{
    std::mt19937 rng(12345);
    int incomplete = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string what;
        const Bytes file = random_file(rng, what);
        Palette palette = initial_grey_palette();
        if (rng() % 2 == 0) {
            for (std::size_t i = 3; i < 45; ++i) {
                palette[i] = static_cast<std::uint8_t>(rng());
            }
        }
        const testing::Converted ref = testing::convert_bytes(file, reference::coders(), palette);
        for (const CoderSet* set : coder_sets()) {
            const testing::Converted fast = testing::convert_bytes(file, *set, palette, 1 + rng() % 300);
            ASSERT_EQ(fast.file, ref.file) << set->name << ": " << what;
            ASSERT_EQ(fast.rows, ref.rows) << set->name << ": " << what;
            ASSERT_EQ(fast.outcome, ref.outcome) << set->name << ": " << what;
        }
        incomplete += ref.outcome == Outcome::input_incomplete ? 1 : 0;
    }
    EXPECT_GT(incomplete, 100) << "too few truncated inputs to mean anything";
}

} // namespace
} // namespace kolvex
