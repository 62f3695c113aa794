#include <gtest/gtest.h>

#include <random>

#include "convert/block_convert.h"
#include "support/pcx_builder.h"

namespace kolvex {
namespace {

using testing::Bytes;

TEST(Pixels, MostSignificantBitIsTheFirstPixel)
{
    std::uint8_t line[2] = {0x80, 0x01};
    EXPECT_EQ(get_pixel(line, 0), 1U);
    EXPECT_EQ(get_pixel(line, 1), 0U);
    EXPECT_EQ(get_pixel(line, 15), 1U);
    set_pixel(line, 9, 1);
    set_pixel(line, 0, 0);
    EXPECT_EQ(line[0], 0x00);
    EXPECT_EQ(line[1], 0x41);

    std::uint8_t planes[4] = {0xFF, 0x00, 0xFF, 0x00};
    put_level(planes, 1, 3, 0b1010);
    EXPECT_EQ(planes[0], 0xEF); // bit 0 of the level, cleared
    EXPECT_EQ(planes[1], 0x10);
    EXPECT_EQ(planes[2], 0xEF);
    EXPECT_EQ(planes[3], 0x10);
}

// One block whose count is set, in both forms of the block conversion.
TEST(ConvertBlock, CountsBecomeLevels)
{
    struct Case {
        unsigned count;
        unsigned level;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {8, 7}, {15, 14}, {16, 15}};
    for (const auto& c : cases) {
        for (const bool fast : {true, false}) {
            std::uint8_t store[4] = {};
            for (unsigned i = 0; i < c.count; ++i) {
                set_pixel(store + i / 4, i % 4, 1);
            }
            const std::uint8_t* slots[4] = {store, store + 1, store + 2, store + 3};
            std::uint8_t planes[4 + 8] = {};
            const BlockGeometry g{1, 0, 1};
            (fast ? convert_block : reference::convert_block)(slots, g, planes);
            for (unsigned p = 0; p < 4; ++p) {
                EXPECT_EQ(planes[p], ((c.level >> p) & 1U) ? 0x80 : 0x00)
                    << "count " << c.count << " plane " << p << (fast ? " fast" : " reference");
            }
        }
    }
}

struct RowRun {
    MemoryOutStream out;
    testing::RecordingConsole console;
    RowsOutcome outcome;
    RunContext ctx;
};

// Header step and row loop on an in-memory file.
void convert(const Bytes& file, RowRun& r, Method method = Method::fast)
{
    MemoryInStream in(file);
    ASSERT_EQ(check_and_write_header(in, r.out, r.ctx.grey_palette, r.ctx.input_header, r.ctx.output_header),
              HeaderVerdict::accepted);
    r.ctx.allocate_stores();
    r.outcome = convert_rows(in, r.out, r.ctx, r.console, method);
}

Bytes image_data(const Bytes& file) { return Bytes(file.begin() + kHeaderSize, file.end()); }

TEST(ConvertRows, ThirtyTwoByEight)
{
    // Two rows of eight blocks. In row 0 block c has 16 - 2c set pixels
    // spread over its four scanlines: levels 15, 13, 11, ... 1.
    Bytes lines(8 * 4, 0);
    for (unsigned c = 0; c < 8; ++c) {
        const unsigned count = 16 - 2 * c;
        for (unsigned i = 0; i < count; ++i) {
            set_pixel(lines.data() + 4 * (i / 4), 4 * c + i % 4, 1);
        }
    }
    std::fill(lines.begin() + 16, lines.end(), 0xFF); // row 1 white
    const Bytes file = testing::concat(testing::header_bytes(testing::mono_header(32, 8, 4)), testing::as_pairs(lines));
    RowRun r;
    convert(file, r);
    EXPECT_EQ(r.ctx.output_header.HDpi, 7);
    EXPECT_EQ(r.ctx.output_header.VDpi, 1);
    EXPECT_EQ(r.ctx.output_header.BytesPerLine, 1);
    // Plane p holds bit p of each level; bytes of 0xC0 and more are pairs.
    const Bytes expected = {
        0xC1, 0xFF, 0xAA, 0xC1, 0xCC, 0xC1, 0xF0,       // row 0, planes 0..3
        0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, // row 1: all white
    };
    EXPECT_EQ(image_data(r.out.bytes()), expected);
    EXPECT_EQ(r.console.shown, "\r  0% konvertiert\r100% konvertiert");
    EXPECT_TRUE(r.outcome.input_complete);
}

TEST(ConvertRows, ColumnsOutsideTheImageStayBlack)
{
    struct Case {
        const char* what;
        unsigned width, bpl;
        unsigned out_bpl, lit_columns;
    };
    const Case cases[] = {
        // 630 pixels in 80 bytes: columns 158 and 159 are not part of the
        // image although their input bits are set.
        {"width 630", 630, 80, 20, 158},
        // 100 pixels declared in 4 bytes: only the first 8 columns have input.
        {"width beyond BytesPerLine", 100, 4, 4, 8},
        // 720 pixels in 90 bytes: all 180 columns kept in 23-byte lines.
        {"width 720 in 90 bytes", 720, 90, 23, 180},
    };
    for (const auto& c : cases) {
        const Bytes lines(4 * c.bpl, 0xFF);
        const Bytes file = testing::concat(testing::header_bytes(testing::mono_header(c.width, 4, c.bpl)),
                                           testing::as_pairs(lines));
        for (const Method m : {Method::fast, Method::pixel_by_pixel}) {
            RowRun r;
            convert(file, r, m);
            ASSERT_EQ(r.ctx.output_header.BytesPerLine, c.out_bpl) << c.what;
            for (unsigned p = 0; p < 4; ++p) {
                const std::uint8_t* line = r.ctx.plane_store.data() + p * c.out_bpl;
                for (unsigned x = 0; x < 8 * c.out_bpl; ++x) {
                    ASSERT_EQ(get_pixel(line, x), x < c.lit_columns ? 1U : 0U) << c.what << " plane " << p << " x " << x;
                }
            }
        }
    }
}

TEST(ConvertRows, OnlyTheFirstPlaneOfAScanlineCounts)
{
    // Four planes per scanline: plane 0 white, planes 1 to 3 black.
    Bytes lines(4 * 8, 0);
    for (int s = 0; s < 4; ++s) {
        lines[8 * s] = lines[8 * s + 1] = 0xFF;
    }
    const Bytes file = testing::concat(testing::header_bytes(testing::mono_header(16, 4, 2, 4)), testing::as_pairs(lines));
    RowRun r;
    convert(file, r);
    EXPECT_EQ(image_data(r.out.bytes()), (Bytes{0xC1, 0xF0, 0xC1, 0xF0, 0xC1, 0xF0, 0xC1, 0xF0}));
    EXPECT_TRUE(r.outcome.input_complete);
}

TEST(ConvertRows, ProgressLine)
{
    struct Case {
        unsigned height;
        std::vector<std::pair<unsigned, const char*>> rows; // row, its line
    };
    const Case cases[] = {
        {1, {{0, "\r100% konvertiert"}}},
        {16, {{0, "\r  0% konvertiert"}, {1, "\r 33% konvertiert"}, {2, "\r 66% konvertiert"}, {3, "\r100% konvertiert"}}},
        {4004, {{500, "\r 50% konvertiert"}, {999, "\r 99% konvertiert"}, {1000, "\r100% konvertiert"}}},
    };
    for (const auto& c : cases) {
        const Bytes file = testing::concat(testing::header_bytes(testing::mono_header(4, c.height, 1)),
                                           Bytes(c.height, 0x00));
        RowRun r;
        convert(file, r);
        const std::size_t line = std::string("\r100% konvertiert").size();
        ASSERT_EQ(r.console.shown.size(), line * (c.height / 4 + (c.height % 4 != 0))) << c.height;
        for (const auto& [row, text] : c.rows) {
            EXPECT_EQ(r.console.shown.substr(row * line, line), text) << c.height << " row " << row;
        }
    }
}

TEST(ConvertRows, MissingScanlinesKeepWhatTheSlotsHeld)
{
    // Eight scanlines declared, only the first block's four arrive; the
    // second row is made from the slots as the first row left them.
    Bytes first(4, 0);
    first[0] = 0xF0; // block 0 of scanline 0: four pixels, level 3
    const Bytes file = testing::concat(testing::header_bytes(testing::mono_header(8, 8, 1)), testing::as_pairs(first));
    for (const Method m : {Method::fast, Method::pixel_by_pixel}) {
        RowRun r;
        convert(file, r, m);
        EXPECT_FALSE(r.outcome.input_complete);
        const Bytes row = {0x80, 0x80, 0x00, 0x00}; // level 3, then level 0
        EXPECT_EQ(image_data(r.out.bytes()), testing::concat(row, row));
        EXPECT_EQ(r.console.shown, "\r  0% konvertiert\r100% konvertiert");
    }
}

TEST(ConvertRows, TheLastBlockMayReachPastTheImage)
{
    // Height 6: the last block asks for scanlines 6 and 7, which no file has.
    const Bytes file = testing::concat(testing::header_bytes(testing::mono_header(8, 6, 1)), Bytes(6, 0x00));
    RowRun r;
    convert(file, r);
    EXPECT_TRUE(r.outcome.input_complete);
    EXPECT_EQ(r.ctx.output_header.VDpi, 1);

    // One declared scanline short is a fault.
    const Bytes cut(file.begin(), file.end() - 1);
    RowRun s;
    convert(cut, s);
    EXPECT_FALSE(s.outcome.input_complete);
    EXPECT_EQ(s.out.bytes().size(), r.out.bytes().size());
}

// An output that refuses every byte.
class RefusingOutStream final : public OutStream {
public:
    RefusingOutStream()
        : OutStream(1 << 16)
    {
    }

protected:
    bool store(std::span<const std::uint8_t>) override
    {
        ++stores;
        return false;
    }

public:
    int stores = 0;
};

TEST(ConvertRows, StopsAtTheFirstRefusedWrite)
{
    // Random pixels, so that the output fills its buffer many times over.
    const unsigned height = 4 * 4000;
    std::mt19937 rng(5);
    Bytes data(height * 128);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(rng() % 0xC0);
    }
    const Bytes file = testing::concat(testing::header_bytes(testing::mono_header(1024, height, 128)), data);
    MemoryInStream in(file);
    RefusingOutStream out;
    RunContext ctx;
    ASSERT_EQ(check_and_write_header(in, out, ctx.grey_palette, ctx.input_header, ctx.output_header),
              HeaderVerdict::accepted);
    ctx.allocate_stores();
    testing::RecordingConsole console;
    const RowsOutcome o = convert_rows(in, out, ctx, console);
    EXPECT_TRUE(o.write_failed);
    EXPECT_EQ(out.stores, 1);
    EXPECT_LT(console.shown.size(), std::size_t{height / 4} * 17 / 2) << "the loop went on after the failure";
}

} // namespace
} // namespace kolvex
