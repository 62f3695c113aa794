// Fuzz target over the whole conversion on memory streams. The first input
// byte picks a brightness switch (low three bits) and how many bytes the
// input stream hands out at a time (the rest); the rest is the PCX file. Beyond not
// crashing, every run must keep these promises:
//  - an accepted header gives an output that starts with the 128-byte header
//    the input header and the switch imply, and a refused one no output;
//  - the data after it decodes into exactly last_row + 1 rows of four plane
//    lines of the output BytesPerLine, and nothing follows;
//  - the fast path and the pixel-by-pixel rule write the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "app/brightness.h"
#include "convert/block_convert.h"
#include "pcx/rle.h"
#include "support/pcx_builder.h"

namespace {

using namespace kolvex;

[[noreturn]] void broken(const char* promise)
{
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

class NullConsole final : public ConsoleSink {
public:
    void text(std::string_view t) override { shown += t.size(); }
    std::size_t shown = 0;
};

constexpr std::string_view kSwitches[] = {"", "/H:16", "/D:3", "/h:300", "/D:-5", "/H", "/X:1", "/d:25"};

// Images whose pixel-by-pixel reference would take too long for a fuzzer are
// left to the ordinary tests.
constexpr std::uint64_t kMaxWork = 1U << 18;

struct Outcome {
    std::vector<std::uint8_t> bytes;
    RowsOutcome rows;
    std::size_t shown = 0;
};

Outcome convert(std::span<const std::uint8_t> file, std::size_t chunk, const Palette& palette, Method method,
                PcxHeader& in, PcxHeader& out, bool& accepted)
{
    testing::ChunkedInStream input(file, chunk);
    MemoryOutStream output;
    RunContext ctx;
    ctx.grey_palette = palette;
    NullConsole console;
    Outcome o;
    accepted = check_and_write_header(input, output, ctx.grey_palette, ctx.input_header, ctx.output_header) ==
               HeaderVerdict::accepted;
    in = ctx.input_header;
    out = ctx.output_header;
    if (accepted) {
        const std::uint64_t work = (std::uint64_t{out.HDpi} + 1) * (std::uint64_t{out.VDpi} + 1) +
                                   std::uint64_t{scanline_bytes(in)} * 4 * (std::uint64_t{out.VDpi} + 1);
        if (work > kMaxWork) {
            accepted = false;
            return o;
        }
        ctx.allocate_stores();
        o.rows = convert_rows(input, output, ctx, console, method);
    }
    o.bytes = output.bytes();
    o.shown = console.shown;
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const BrightnessSwitch s = parse_brightness_switch(kSwitches[data[0] % std::size(kSwitches)]);
    const std::size_t chunk = 1 + (data[0] >> 3);
    Palette palette = initial_grey_palette();
    apply_brightness_switch(palette, s);
    const std::span<const std::uint8_t> file(data + 1, size - 1);

    PcxHeader in, out;
    bool accepted = false;
    const Outcome fast = convert(file, chunk, palette, Method::fast, in, out, accepted);
    if (!accepted) {
        if (!fast.bytes.empty() && judge_header(in) != HeaderVerdict::accepted) {
            broken("a refused header writes nothing");
        }
        return 0;
    }

    const HeaderBytes expected = serialize_header(derive_output_header(in, palette));
    if (fast.bytes.size() < kHeaderSize || !std::equal(expected.begin(), expected.end(), fast.bytes.begin())) {
        broken("the output starts with the implied header");
    }
    if (!fast.rows.write_failed) {
        const std::span<const std::uint8_t> packets(fast.bytes.data() + kHeaderSize, fast.bytes.size() - kHeaderSize);
        MemoryInStream stream(packets);
        PcxHeader row = out; // four plane lines of BytesPerLine each, as one "scanline"
        std::vector<std::uint8_t> line(scanline_bytes(row)), scratch(decode_scratch_bytes(row));
        for (std::uint32_t r = 0; r <= out.VDpi; ++r) {
            if (decode_scanline(row, stream, line.data(), scratch.data()) != Transfer::complete) {
                broken("every declared row is written");
            }
        }
        if (stream.get() >= 0) {
            broken("nothing follows the last row");
        }
    }

    PcxHeader in2, out2;
    bool accepted2 = false;
    const Outcome ref = convert(file, file.size() + 1, palette, Method::pixel_by_pixel, in2, out2, accepted2);
    if (ref.bytes != fast.bytes || ref.rows.input_complete != fast.rows.input_complete || ref.shown != fast.shown) {
        broken("the fast path writes what the pixel rule writes");
    }
    return 0;
}
