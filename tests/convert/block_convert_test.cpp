#include <gtest/gtest.h>

#include <random>

#include "convert/block_convert.h"
#include "convert/coders.h"
#include "support/convert_run.h"
#include "support/rows.h"

namespace kolvex {
namespace {

using testing::Bytes;

// The reference and every set this machine runs.
std::vector<const CoderSet*> all_sets()
{
    std::vector<const CoderSet*> sets{&reference::coders()};
    for (const CoderSet* s : coder_sets()) {
        sets.push_back(s);
    }
    return sets;
}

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

// One block whose count is set, in every set of the block conversion.
TEST(ConvertBlock, CountsBecomeLevels)
{
    struct Case {
        unsigned count;
        unsigned level;
    };
    const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {8, 7}, {15, 14}, {16, 15}};
    Plan plan{};
    plan.in_bytes_per_line = 1;
    plan.out_bytes_per_line = 1;
    for (const auto& c : cases) {
        for (const CoderSet* set : all_sets()) {
            std::uint8_t store[4] = {};
            for (unsigned i = 0; i < c.count; ++i) {
                set_pixel(store + i / 4, i % 4, 1);
            }
            const std::uint8_t* slots[4] = {store, store + 1, store + 2, store + 3};
            std::uint8_t planes[4] = {};
            set->convert_block_row(slots, plan, planes);
            for (unsigned p = 0; p < 4; ++p) {
                EXPECT_EQ(planes[p], ((c.level >> p) & 1U) ? 0x80 : 0x00)
                    << "count " << c.count << " plane " << p << " " << set->name;
            }
        }
    }
}

Bytes mono_file(unsigned width, unsigned height, unsigned bpl, const Bytes& packets, unsigned planes = 1)
{
    return testing::concat(testing::header_bytes(testing::mono_header(width, height, bpl, planes)), packets);
}

TEST(ConvertImage, ThirtyTwoByEight)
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
    const Bytes file = mono_file(32, 8, 4, testing::as_pairs(lines));
    // Plane p holds bit p of each level; bytes of 0xC0 and more are pairs.
    const Bytes expected = {
        0xC1, 0xFF, 0xAA, 0xC1, 0xCC, 0xC1, 0xF0,       // row 0, planes 0..3
        0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, // row 1: all white
    };
    for (const CoderSet* set : all_sets()) {
        const testing::Converted r = testing::convert_bytes(file, *set);
        EXPECT_EQ(r.outcome, Outcome::converted) << set->name;
        const PcxHeader out = testing::header_of(r.file);
        EXPECT_EQ(out.HDpi, 7);
        EXPECT_EQ(out.VDpi, 1);
        EXPECT_EQ(out.BytesPerLine, 1);
        EXPECT_EQ(Bytes(r.file.begin() + kHeaderSize, r.file.end()), expected) << set->name;
        EXPECT_EQ(r.rows, (decltype(r.rows){{0, 1}, {1, 1}})) << "progress after every row";
    }
}

TEST(ConvertImage, PlainDataIsReadAsItIs)
{
    // The same picture stored as packets and as plain bytes (Encoding 0, as
    // GraphicsMagick writes it): the same grey image, and a cut in the plain
    // bytes is an incomplete input like a cut in the packets.
    Bytes lines(8 * 4);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        lines[i] = static_cast<std::uint8_t>(0xC3 + 37 * i); // bytes that would read as runs
    }
    PcxHeader h = testing::mono_header(32, 8, 4);
    const Bytes packed = testing::concat(testing::header_bytes(h), testing::as_pairs(lines));
    h.Encoding = 0;
    const Bytes plain = testing::concat(testing::header_bytes(h), lines);
    for (const CoderSet* set : all_sets()) {
        const testing::Converted a = testing::convert_bytes(packed, *set);
        const testing::Converted b = testing::convert_bytes(plain, *set, initial_grey_palette(), 3);
        EXPECT_EQ(b.outcome, Outcome::converted) << set->name;
        EXPECT_EQ(b.file, a.file) << set->name;
        const Bytes cut(plain.begin(), plain.end() - 5);
        const Bytes cut_packed(packed.begin(), packed.end() - 10);
        const testing::Converted c = testing::convert_bytes(cut, *set);
        EXPECT_EQ(c.outcome, Outcome::input_incomplete) << set->name;
        EXPECT_EQ(c.file, testing::convert_bytes(cut_packed, *set).file) << "what the slots keep: " << set->name;
    }
}

TEST(ConvertImage, ColumnsOutsideTheImageStayBlack)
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
        const Bytes file = mono_file(c.width, 4, c.bpl, testing::as_pairs(Bytes(4 * c.bpl, 0xFF)));
        for (const CoderSet* set : all_sets()) {
            const testing::Converted r = testing::convert_bytes(file, *set);
            const testing::DecodedRows row = testing::decode_rows(testing::image_data(r.file), 4 * c.out_bpl, 1);
            ASSERT_TRUE(row.exact) << c.what << " " << set->name;
            for (unsigned p = 0; p < 4; ++p) {
                const std::uint8_t* line = row.last_row.data() + p * c.out_bpl;
                for (unsigned x = 0; x < 8 * c.out_bpl; ++x) {
                    ASSERT_EQ(get_pixel(line, x), x < c.lit_columns ? 1U : 0U)
                        << c.what << " " << set->name << " plane " << p << " x " << x;
                }
            }
        }
    }
}

TEST(ConvertImage, OnlyTheFirstPlaneOfAScanlineCounts)
{
    // Four planes per scanline: plane 0 white, planes 1 to 3 black.
    Bytes lines(4 * 8, 0);
    for (int s = 0; s < 4; ++s) {
        lines[8 * s] = lines[8 * s + 1] = 0xFF;
    }
    const Bytes file = mono_file(16, 4, 2, testing::as_pairs(lines), 4);
    for (const CoderSet* set : all_sets()) {
        const testing::Converted r = testing::convert_bytes(file, *set);
        EXPECT_EQ(Bytes(r.file.begin() + kHeaderSize, r.file.end()), (Bytes{0xC1, 0xF0, 0xC1, 0xF0, 0xC1, 0xF0, 0xC1, 0xF0}));
        EXPECT_EQ(r.outcome, Outcome::converted);
    }
}

TEST(ConvertImage, MissingScanlinesKeepWhatTheSlotsHeld)
{
    // Eight scanlines declared, only the first block's four arrive; the
    // second row is made from the slots as the first row left them.
    Bytes first(4, 0);
    first[0] = 0xF0; // block 0 of scanline 0: four pixels, level 3
    const Bytes file = mono_file(8, 8, 1, testing::as_pairs(first));
    for (const CoderSet* set : all_sets()) {
        const testing::Converted r = testing::convert_bytes(file, *set);
        EXPECT_EQ(r.outcome, Outcome::input_incomplete) << set->name;
        const Bytes row = {0x80, 0x80, 0x00, 0x00}; // level 3, then level 0
        EXPECT_EQ(Bytes(r.file.begin() + kHeaderSize, r.file.end()), testing::concat(row, row)) << set->name;
        EXPECT_EQ(r.rows.size(), 2U) << "every declared row is still written";
    }
}

TEST(ConvertImage, TheLastBlockMayReachPastTheImage)
{
    // Height 6: the last block asks for scanlines 6 and 7, which no file has.
    const Bytes file = mono_file(8, 6, 1, Bytes(6, 0x00));
    const testing::Converted whole = testing::convert_bytes(file, default_coders());
    EXPECT_EQ(whole.outcome, Outcome::converted);
    EXPECT_EQ(whole.rows.back(), std::make_pair(1U, 1U));

    // One declared scanline short is a fault.
    const Bytes cut(file.begin(), file.end() - 1);
    const testing::Converted short_one = testing::convert_bytes(cut, default_coders());
    EXPECT_EQ(short_one.outcome, Outcome::input_incomplete);
    EXPECT_EQ(short_one.file.size(), whole.file.size());
}

// An output that refuses every byte.
class RefusingOutStream final : private testing::OwnStore, public OutStream {
public:
    RefusingOutStream()
        : OwnStore(1 << 16), OutStream(buffer, &refuse, this)
    {
    }
    int stores = 0;

private:
    static bool refuse(void* self, std::span<const std::uint8_t>)
    {
        ++static_cast<RefusingOutStream*>(self)->stores;
        return false;
    }
};

TEST(ConvertImage, StopsAtTheFirstRefusedWrite)
{
    // Random pixels, so that the output fills its buffer many times over.
    const unsigned height = 4 * 4000;
    std::mt19937 rng(5);
    Bytes data(height * 128);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(rng() % 0xC0);
    }
    const Bytes file = mono_file(1024, height, 128, data);
    MemoryInStream in(file);
    RefusingOutStream out;
    std::uint32_t rows = 0;
    auto count_rows = [&rows](std::uint32_t, std::uint32_t) { ++rows; };
    const Outcome o = convert_image(in, out, initial_grey_palette(), progress_to(count_rows));
    EXPECT_EQ(o, Outcome::write_failed);
    EXPECT_EQ(out.stores, 1);
    EXPECT_LT(rows, height / 4 / 2) << "the loop went on after the failure";
}

TEST(ConvertImage, TheHeaderCarriesThePlan)
{
    // HDpi and VDpi are the plan's last column and row, and the plan alone
    // bounds the loop: as many rows as the plan has, however the header's
    // own DPI fields read.
    PcxHeader h = testing::mono_header(640, 480, 80);
    h.HDpi = 300;
    h.VDpi = 300;
    const Plan plan = plan_conversion(h);
    EXPECT_EQ(plan.last_column, 159U);
    EXPECT_EQ(plan.last_row, 119U);
    EXPECT_EQ(plan.declared_scanlines, 480U);
    EXPECT_EQ(plan.out_bytes_per_line, 20U);
    const PcxHeader out = derive_output_header(h, plan, initial_grey_palette());
    EXPECT_EQ(out.HDpi, 159);
    EXPECT_EQ(out.VDpi, 119);
    const testing::Converted r = testing::convert_bytes(testing::header_bytes(h), default_coders());
    EXPECT_EQ(r.rows.size(), 120U);
    EXPECT_TRUE(testing::decode_rows(testing::image_data(r.file), 4 * 20, 120).exact);
}

} // namespace
} // namespace kolvex
