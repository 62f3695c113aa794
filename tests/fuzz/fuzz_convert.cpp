// Fuzz target over the whole conversion on memory streams. The first input
// byte picks a brightness switch (low three bits) and how many bytes the
// input stream hands out at a time (the rest: a few, many, or all at once,
// as the tool's 64 KiB buffer hands them to the vector loops); the rest is
// the PCX file.
// Beyond not crashing, every run must keep these promises:
//  - an accepted header gives an output that starts with the 128-byte header
//    the input header and the switch imply, and a refused one no output;
//  - the data after it decodes into exactly last_row + 1 rows of four plane
//    lines of the output BytesPerLine, and nothing follows;
//  - every coder set writes what the pixel-by-pixel reference writes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/brightness.h"
#include "convert/coders.h"
#include "support/convert_run.h"
#include "support/rows.h"

namespace {

using namespace kolvex;

[[noreturn]] void broken(const char* promise)
{
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

constexpr std::string_view kSwitches[] = {"", "/H:16", "/D:3", "/h:300", "/D:-5", "/H", "/X:1", "/d:25"};

// Images whose pixel-by-pixel reference would take too long for a fuzzer are
// left to the ordinary tests.
constexpr std::uint64_t kMaxWork = 1U << 18;

bool too_heavy(const Plan& p)
{
    const std::uint64_t rows = std::uint64_t{p.last_row} + 1;
    return (std::uint64_t{p.last_column} + 1) * rows + std::uint64_t{p.scanline_bytes} * kBlock * rows > kMaxWork;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return 0;
    }
    const BrightnessSwitch s = parse_brightness_switch(kSwitches[data[0] % std::size(kSwitches)]);
    const unsigned pick = data[0] >> 3;
    const std::size_t chunk = pick < 20 ? 1 + pick : pick < 30 ? std::size_t{64} << (pick - 20) : size;
    Palette palette = initial_grey_palette();
    apply_brightness_switch(palette, s);
    const std::span<const std::uint8_t> file(data + 1, size - 1);

    const PcxHeader in = testing::header_of(file);
    const bool accepted = !judge_header(in);
    const Plan plan = plan_conversion(in);
    if (accepted && too_heavy(plan)) {
        return 0;
    }

    const testing::Converted ref = testing::convert_bytes(file, reference::coders(), palette);
    if (!accepted) {
        if (!ref.file.empty()) {
            broken("a refused header writes nothing");
        }
        return 0;
    }
    const HeaderBytes expected = serialize_header(derive_output_header(in, plan, palette));
    if (ref.file.size() < kHeaderSize || !std::equal(expected.begin(), expected.end(), ref.file.begin())) {
        broken("the output starts with the implied header");
    }
    if (!testing::decode_rows(testing::image_data(ref.file), kPlanes * plan.out_bytes_per_line, plan.last_row + 1)
             .exact) {
        broken("the data holds exactly the declared rows");
    }
    for (const CoderSet* set : coder_sets()) {
        const testing::Converted fast = testing::convert_bytes(file, *set, palette, chunk);
        if (fast.file != ref.file || fast.outcome != ref.outcome || fast.rows != ref.rows) {
            broken("every coder set writes what the pixel rule writes");
        }
    }
    return 0;
}
