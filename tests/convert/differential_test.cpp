// The fast row loop against the pixel-by-pixel rule, on random images of
// every awkward shape: whole runs, byte for byte.
#include <gtest/gtest.h>

#include <random>

#include "convert/block_convert.h"
#include "support/pcx_builder.h"

namespace kolvex {
namespace {

using testing::Bytes;

struct Result {
    Bytes output;
    std::string shown;
    RowsOutcome outcome;
};

Result run_rows(const Bytes& file, const Palette& palette, Method method, std::size_t chunk)
{
    testing::ChunkedInStream in(file, chunk);
    MemoryOutStream out;
    RunContext ctx;
    ctx.grey_palette = palette;
    testing::RecordingConsole console;
    Result r;
    if (check_and_write_header(in, out, ctx.grey_palette, ctx.input_header, ctx.output_header) ==
        HeaderVerdict::accepted) {
        ctx.allocate_stores();
        r.outcome = convert_rows(in, out, ctx, console, method);
    }
    r.output = out.bytes();
    r.shown = console.shown;
    return r;
}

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
    Bytes data;
    const unsigned lines = (h.Ymax - h.Ymin + 1) + rng() % 4;
    const bool garbage = rng() % 4 == 0;
    for (unsigned s = 0; s < lines; ++s) {
        Bytes line(scanline_bytes(h) + kEncodeReadSlack);
        std::uint8_t b = 0;
        for (std::size_t i = 0; i < scanline_bytes(h); ++i) {
            if (rng() % 3 != 0) {
                b = static_cast<std::uint8_t>(rng());
            }
            line[i] = b;
        }
        if (garbage) { // arbitrary packets: count-0 runs, runs across scanlines
            for (std::size_t i = 0; i < scanline_bytes(h) / 2 + 1; ++i) {
                data.push_back(static_cast<std::uint8_t>(rng()));
            }
        } else {
            PcxHeader one = h;
            one.NPlanes = 1;
            one.BytesPerLine = static_cast<std::uint16_t>(scanline_bytes(h));
            MemoryOutStream packets;
            reference::encode_plane_lines(one, packets, line.data());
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

TEST(Differential, FastPathMatchesThePixelRule)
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
        const Result ref = run_rows(file, palette, Method::pixel_by_pixel, file.size() + 1);
        const Result fast = run_rows(file, palette, Method::fast, 1 + rng() % 300);
        ASSERT_EQ(fast.output, ref.output) << what;
        ASSERT_EQ(fast.shown, ref.shown) << what;
        ASSERT_EQ(fast.outcome.input_complete, ref.outcome.input_complete) << what;
        incomplete += ref.outcome.input_complete ? 0 : 1;
    }
    EXPECT_GT(incomplete, 100) << "too few truncated inputs to mean anything";
}

} // namespace
} // namespace kolvex
