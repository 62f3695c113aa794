/*
 * Checks header parsing, serializing and judging, and the initial grey palette, against fixed
 * expectations. Parsing is first pinned to byte offsets and then joined with serializing in a
 * round trip, which alone would not notice two fields swapped alike in both directions. Each
 * judging case starts from an acceptable header and applies one change, so the verdict follows
 * from that change.
 */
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

    // Random values in every position show that no byte is lost or altered on its way through the
    // struct; the fixed seed lets a failure repeat.
    std::mt19937 rng(7);
    for (auto& byte : b) {
        byte = static_cast<std::uint8_t>(rng());
    }
    EXPECT_EQ(serialize_header(parse_header(b)), b);
}

struct JudgeCase {
    const char* what;
    void (*change)(PcxHeader&);
    std::optional<Outcome> verdict; // nothing: it can be converted
};

TEST(PcxHeader, JudgesMonochromeAndDamagedHeaders)
{
    // Manufacturer is judged before damage: with Manufacturer 0 and BytesPerLine 0 together, the
    // verdict is not_monochrome. Equal corners make one pixel and pass, while Xmax 9 below Xmin 10
    // is damage.
    const JudgeCase cases[] = {
        {"plain 640 x 480", [](PcxHeader&) {}, std::nullopt},
        {"BitsPerPixel 0", [](PcxHeader& h) { h.BitsPerPixel = 0; }, std::nullopt},
        {"NPlanes 4 of one bit", [](PcxHeader& h) { h.NPlanes = 4; }, std::nullopt},
        {"a single pixel", [](PcxHeader& h) { h.Xmax = h.Xmin = h.Ymax = h.Ymin = 5; }, std::nullopt},
        {"BitsPerPixel 2", [](PcxHeader& h) { h.BitsPerPixel = 2; }, Outcome::not_monochrome},
        {"BitsPerPixel 8", [](PcxHeader& h) { h.BitsPerPixel = 8; }, Outcome::not_monochrome},
        {"Manufacturer 11", [](PcxHeader& h) { h.Manufacturer = 11; }, Outcome::not_monochrome},
        {"not PCX and damaged", [](PcxHeader& h) { h.Manufacturer = 0; h.BytesPerLine = 0; },
         Outcome::not_monochrome},
        {"Xmax < Xmin", [](PcxHeader& h) { h.Xmin = 10; h.Xmax = 9; }, Outcome::damaged_header},
        {"Ymax < Ymin", [](PcxHeader& h) { h.Ymin = 1; h.Ymax = 0; }, Outcome::damaged_header},
        {"BytesPerLine 0", [](PcxHeader& h) { h.BytesPerLine = 0; }, Outcome::damaged_header},
        {"NPlanes 0", [](PcxHeader& h) { h.NPlanes = 0; }, Outcome::damaged_header},
    };
    for (const auto& c : cases) {
        PcxHeader h = mono_header(640, 480, 80);
        c.change(h);
        EXPECT_EQ(judge_header(h), c.verdict) << c.what;
    }
}

TEST(PcxHeader, GreyPaletteIsTheToolsOwnRamp)
{
    const Palette p = initial_grey_palette();
    const std::uint8_t expected[16] = {0x00, 0x10, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72,
                                       0x82, 0x91, 0xA1, 0xB0, 0xC0, 0xD0, 0xE6, 0xFF};
    // An entry is three equal bytes: entry 2 sits at bytes 6 to 8, all 0x22.
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(p[3 * i + c], expected[i]) << "entry " << i;
        }
    }
}

} // namespace
} // namespace kolvex
