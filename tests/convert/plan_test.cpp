/*
 * Checks in memory, without running the program, how the header of the greyscale output follows
 * from that of the monochrome input. mono_header builds an input header, plan_conversion makes a
 * plan from it, and derive_output_header joins header, plan and palette. Two tests compare the
 * fields that come out. The third sends raw bytes through check_and_write_header, which leaves the
 * header it read in the RunContext and writes an output header only when the verdict is converted.
 */
#include <gtest/gtest.h>

#include "convert/row_loop.h"
#include "support/pcx_builder.h"

namespace kolvex {
namespace {

using testing::Bytes;
using testing::mono_header;

// Version and PaletteInfo come out fixed whatever the input holds, Reserved and Tail are copied,
// and the sizes are computed. Four pixels each way become one, so 640 x 480 gives 160 x 120, with
// 159 and 119 as the last indexes.
TEST(Plan, DerivesTheGreyscaleHeader)
{
    PcxHeader in = mono_header(640, 480, 80);
    in.Version = 5;
    in.Encoding = 0; // "uncompressed", yet what is written is always run-length coded
    in.Reserved = 0x5A;
    in.HDpi = 300;
    in.VDpi = 301;
    in.PaletteInfo = 2;
    in.Colormap.fill(0x33);
    for (std::size_t i = 0; i < in.Tail.size(); ++i) {
        in.Tail[i] = static_cast<std::uint8_t>(i + 1);
    }
    const Palette palette = initial_grey_palette();
    const PcxHeader out = derive_output_header(in, plan_conversion(in), palette);
    EXPECT_EQ(out.Manufacturer, 10);
    EXPECT_EQ(out.Version, 2);
    EXPECT_EQ(out.Encoding, 1);
    EXPECT_EQ(out.BitsPerPixel, 1);
    EXPECT_EQ(out.Xmin, 0);
    EXPECT_EQ(out.Ymin, 0);
    EXPECT_EQ(out.Xmax, 159);
    EXPECT_EQ(out.Ymax, 119);
    EXPECT_EQ(out.HDpi, 159);
    EXPECT_EQ(out.VDpi, 119);
    EXPECT_EQ(out.Reserved, 0x5A);
    EXPECT_EQ(out.NPlanes, 4);
    EXPECT_EQ(out.BytesPerLine, 20);
    EXPECT_EQ(out.PaletteInfo, 1);
    EXPECT_EQ(out.Tail, in.Tail);
    EXPECT_EQ(out.Colormap, palette);
}

// out_xmax is absolute, last_column counts from zero: 10 to 729 is 720 pixels or 180 columns, so
// last_column is 179 and out_xmax 10 + 179 = 189.
struct GeometryCase {
    unsigned xmin, xmax, bpl;
    unsigned out_xmax, last_column, out_bpl;
};

TEST(Plan, KeepsTheOriginAndEveryColumn)
{
    // Columns and bytes both round up: 180 columns fill 22.5 bytes and need 23, where the integer
    // division 90 / 4 gives 22.
    const GeometryCase cases[] = {
        {10, 729, 90, 189, 179, 23},   // origin kept; 720 pixels in 90 bytes need 23 bytes, not 22
        {0, 0, 2, 0, 0, 1},            // one pixel wide
        {0, 3, 2, 0, 0, 1},            // four pixels: still one output column
        {0, 4, 2, 1, 1, 1},            // five pixels: two columns
        {0, 629, 80, 157, 157, 20},    // 630 pixels: plane lines of 20 bytes, a quarter of the input's
        {0, 65535, 8192, 16383, 16383, 2048},
        {65000, 65535, 68, 65133, 133, 17},
    };
    for (const auto& c : cases) {
        PcxHeader in = mono_header(1, 1, c.bpl);
        in.Xmin = static_cast<std::uint16_t>(c.xmin);
        in.Xmax = static_cast<std::uint16_t>(c.xmax);
        const PcxHeader out = derive_output_header(in, plan_conversion(in), initial_grey_palette());
        EXPECT_EQ(out.Xmin, c.xmin) << c.xmax;
        EXPECT_EQ(out.Xmax, c.out_xmax) << c.xmax;
        EXPECT_EQ(out.HDpi, c.last_column) << c.xmax;
        EXPECT_EQ(out.BytesPerLine, c.out_bpl) << c.xmax;
    }
}

TEST(Plan, HeaderStepWritesOnlyForAnAcceptedHeader)
{
    const Palette palette = initial_grey_palette();
    struct Case {
        const char* what;
        Bytes file;
        Outcome verdict;
        bool written;
    };
    const Bytes whole = testing::header_bytes(mono_header(32, 8, 4));
    Bytes short_but_whole_enough(whole.begin(), whole.begin() + 100); // the rest reads as zero
    Bytes too_short(whole.begin(), whole.begin() + 60);               // BytesPerLine and NPlanes missing
    Bytes not_mono = whole;
    not_mono[3] = 8;
    const Case cases[] = {
        {"whole header", whole, Outcome::converted, true},
        {"100 bytes", short_but_whole_enough, Outcome::converted, true},
        {"60 bytes", too_short, Outcome::damaged_header, false},
        {"empty file", {}, Outcome::not_monochrome, false},
        {"eight bits", not_mono, Outcome::not_monochrome, false},
    };
    for (const auto& c : cases) {
        MemoryInStream in(c.file);
        testing::MemoryOutStream out;
        RunContext ctx;
        EXPECT_EQ(check_and_write_header(in, out, palette, ctx), c.verdict) << c.what;
        if (c.written) {
            // Built from the header as it was read, so the bytes a short file lacks count as zeros
            // here too.
            const HeaderBytes expected =
                serialize_header(derive_output_header(ctx.input_header, plan_conversion(ctx.input_header), palette));
            EXPECT_EQ(out.bytes(), Bytes(expected.begin(), expected.end())) << c.what;
        } else {
            EXPECT_TRUE(out.bytes().empty()) << c.what;
        }
    }
}

} // namespace
} // namespace kolvex
