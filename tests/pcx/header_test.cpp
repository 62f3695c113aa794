#include <gtest/gtest.h>

#include <random>

#include "pcx/pcx_header.h"
#include "support/pcx_builder.h"

namespace kolvex {
namespace {

using testing::Bytes;
using testing::mono_header;

TEST(PcxHeader, FieldsSitAtTheirOffsetsLittleEndian)
{
    HeaderBytes b{};
    b[0] = 10;
    b[3] = 1;
    b[8] = 0x7F; // Xmax 0x027F = 639
    b[9] = 0x02;
    b[65] = 3;
    b[66] = 0x50; // BytesPerLine 80
    b[127] = 0xAB;
    const PcxHeader h = parse_header(b);
    EXPECT_EQ(h.Manufacturer, 10);
    EXPECT_EQ(h.BitsPerPixel, 1);
    EXPECT_EQ(h.Xmax, 639);
    EXPECT_EQ(h.NPlanes, 3);
    EXPECT_EQ(h.BytesPerLine, 80);
    EXPECT_EQ(h.Tail.back(), 0xAB);

    std::mt19937 rng(7);
    for (auto& byte : b) {
        byte = static_cast<std::uint8_t>(rng());
    }
    EXPECT_EQ(serialize_header(parse_header(b)), b);
}

struct JudgeCase {
    const char* what;
    void (*change)(PcxHeader&);
    HeaderVerdict verdict;
};

TEST(PcxHeader, JudgesMonochromeAndDamagedHeaders)
{
    const JudgeCase cases[] = {
        {"plain 640 x 480", [](PcxHeader&) {}, HeaderVerdict::accepted},
        {"BitsPerPixel 0", [](PcxHeader& h) { h.BitsPerPixel = 0; }, HeaderVerdict::accepted},
        {"NPlanes 4 of one bit", [](PcxHeader& h) { h.NPlanes = 4; }, HeaderVerdict::accepted},
        {"a single pixel", [](PcxHeader& h) { h.Xmax = h.Xmin = h.Ymax = h.Ymin = 5; }, HeaderVerdict::accepted},
        {"BitsPerPixel 2", [](PcxHeader& h) { h.BitsPerPixel = 2; }, HeaderVerdict::not_monochrome},
        {"BitsPerPixel 8", [](PcxHeader& h) { h.BitsPerPixel = 8; }, HeaderVerdict::not_monochrome},
        {"Manufacturer 11", [](PcxHeader& h) { h.Manufacturer = 11; }, HeaderVerdict::not_monochrome},
        {"not PCX and damaged", [](PcxHeader& h) { h.Manufacturer = 0; h.BytesPerLine = 0; },
         HeaderVerdict::not_monochrome},
        {"Xmax < Xmin", [](PcxHeader& h) { h.Xmin = 10; h.Xmax = 9; }, HeaderVerdict::damaged},
        {"Ymax < Ymin", [](PcxHeader& h) { h.Ymin = 1; h.Ymax = 0; }, HeaderVerdict::damaged},
        {"BytesPerLine 0", [](PcxHeader& h) { h.BytesPerLine = 0; }, HeaderVerdict::damaged},
        {"NPlanes 0", [](PcxHeader& h) { h.NPlanes = 0; }, HeaderVerdict::damaged},
    };
    for (const auto& c : cases) {
        PcxHeader h = mono_header(640, 480, 80);
        c.change(h);
        EXPECT_EQ(judge_header(h), c.verdict) << c.what;
    }
}

TEST(PcxHeader, DerivesTheGreyscaleHeader)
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
    const PcxHeader out = derive_output_header(in, palette);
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

TEST(PcxHeader, GreyPaletteIsTheToolsOwnRamp)
{
    const Palette p = initial_grey_palette();
    const std::uint8_t expected[16] = {0x00, 0x10, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72,
                                       0x82, 0x91, 0xA1, 0xB0, 0xC0, 0xD0, 0xE6, 0xFF};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(p[3 * i + c], expected[i]) << "entry " << i;
        }
    }
}

struct GeometryCase {
    unsigned xmin, xmax, bpl;
    unsigned out_xmax, last_column, out_bpl;
};

TEST(PcxHeader, KeepsTheOriginAndEveryColumn)
{
    const GeometryCase cases[] = {
        {10, 729, 90, 189, 179, 23},   // origin kept; 720 pixels in 90 bytes need 23 bytes, not 22
        {0, 0, 2, 0, 0, 1},            // one pixel wide
        {0, 3, 2, 0, 0, 1},            // four pixels: still one output column
        {0, 4, 2, 1, 1, 1},            // five pixels: two columns
        {0, 629, 80, 157, 157, 20},    // 630 pixels: the Part's plane lines of 20 bytes
        {0, 65535, 8192, 16383, 16383, 2048},
        {65000, 65535, 68, 65133, 133, 17},
    };
    for (const auto& c : cases) {
        PcxHeader in = mono_header(1, 1, c.bpl);
        in.Xmin = static_cast<std::uint16_t>(c.xmin);
        in.Xmax = static_cast<std::uint16_t>(c.xmax);
        const PcxHeader out = derive_output_header(in, initial_grey_palette());
        EXPECT_EQ(out.Xmin, c.xmin) << c.xmax;
        EXPECT_EQ(out.Xmax, c.out_xmax) << c.xmax;
        EXPECT_EQ(out.HDpi, c.last_column) << c.xmax;
        EXPECT_EQ(out.BytesPerLine, c.out_bpl) << c.xmax;
    }
}

TEST(PcxHeader, HeaderStepWritesOnlyForAnAcceptedHeader)
{
    const Palette palette = initial_grey_palette();
    struct Case {
        const char* what;
        Bytes file;
        HeaderVerdict verdict;
        bool written;
    };
    const Bytes whole = testing::header_bytes(mono_header(32, 8, 4));
    Bytes short_but_whole_enough(whole.begin(), whole.begin() + 100); // the rest reads as zero
    Bytes too_short(whole.begin(), whole.begin() + 60);               // BytesPerLine and NPlanes missing
    Bytes not_mono = whole;
    not_mono[3] = 8;
    const Case cases[] = {
        {"whole header", whole, HeaderVerdict::accepted, true},
        {"100 bytes", short_but_whole_enough, HeaderVerdict::accepted, true},
        {"60 bytes", too_short, HeaderVerdict::damaged, false},
        {"empty file", {}, HeaderVerdict::not_monochrome, false},
        {"eight bits", not_mono, HeaderVerdict::not_monochrome, false},
    };
    for (const auto& c : cases) {
        MemoryInStream in(c.file);
        MemoryOutStream out;
        PcxHeader ih, oh;
        EXPECT_EQ(check_and_write_header(in, out, palette, ih, oh), c.verdict) << c.what;
        if (c.written) {
            const HeaderBytes expected = serialize_header(derive_output_header(ih, palette));
            EXPECT_EQ(out.bytes(), Bytes(expected.begin(), expected.end())) << c.what;
        } else {
            EXPECT_TRUE(out.bytes().empty()) << c.what;
        }
    }
}

} // namespace
} // namespace kolvex
