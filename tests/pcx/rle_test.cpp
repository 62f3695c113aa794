/*
 * Holds the word-wise run-length decoder and encoder to the byte-at-a-time reference, on worked
 * examples and on seeded random data. Decoding is compared by result, by the whole destination
 * including bytes that must stay untouched, and in the example tables by how much input was
 * consumed. Streams are fed in chunks of several sizes, because a packet split between two chunks
 * must decode like one that is whole. The encoder's output is compared packet for packet and then
 * decoded again to recover the lines.
 */
#include <gtest/gtest.h>

#include <random>

#include <memory>

#include "convert/coders.h"
#include "pcx/rle.h"
#include "support/pcx_builder.h"
#include "support/rows.h"

namespace kolvex {
namespace {

using testing::Bytes;

// Runs both forms of the decoder, through a stream that delivers the bytes
// whole or in small pieces, and insists that they agree.
struct Decoded {
    Transfer result;
    Bytes destination;
    std::size_t consumed;
};

// Takes the destination by value, so each call starts from the same earlier contents and the
// caller's copy stays as it was.
Decoded decode(const Bytes& stream, std::uint32_t total, Bytes destination, std::size_t chunk)
{
    DecodeScratch scratch(total);
    testing::ChunkedInStream in(stream, chunk);
    const Transfer t = word::decode_scanline(in, destination.data(), total, total, scratch);
    std::size_t rest = 0;
    // Reading the stream dry counts the bytes the decoder left; the stream's length less that
    // count is what it consumed, whatever the chunk size.
    while (in.get() >= 0) {
        ++rest;
    }
    return {t, destination, stream.size() - rest};
}

// The reference result is computed once and each chunk size is held to it. With no earlier
// contents given, the destination is filled with 0x99, so bytes that were not stored can be told
// from decoded ones.
Decoded decode_checked(const Bytes& stream, unsigned bpl, unsigned planes = 1, Bytes before = {})
{
    const std::size_t total_bytes = static_cast<std::size_t>(bpl) * planes;
    if (before.empty()) {
        before.assign(total_bytes, 0x99);
    }
    Bytes ref_dest = before;
    MemoryInStream ref_in(stream);
    DecodeScratch unused(0);
    const auto total = static_cast<std::uint32_t>(total_bytes);
    const Transfer ref = reference::decode_scanline(ref_in, ref_dest.data(), total, total, unused);
    // Chunks of 1 part every run's count from its value; 2, 3 and 7 move the split about; size
    // plus one gives the whole stream at once and stays above zero for an empty stream.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, stream.size() + 1}) {
        const Decoded fast = decode(stream, total, before, chunk);
        EXPECT_EQ(fast.result, ref) << "chunk " << chunk;
        EXPECT_EQ(fast.destination, ref_dest) << "chunk " << chunk;
    }
    return decode(stream, total, before, stream.size() + 1);
}

TEST(DecodeScanline, WorkedExamples)
{
    struct Case {
        const char* what;
        Bytes stream;
        unsigned bpl;
        Transfer result;
        Bytes scanline;
        std::size_t consumed;
    };
    // A byte of 0xC0 or more is a count in its low six bits, and the next byte is the value. In
    // the first case 0xC3 0xAA stores three bytes between two literals, filling 5 from 4 input
    // bytes, so 0x77 stays unread. In the second, 0xC6 asks for six but only four fit; the other
    // two are dropped, not carried into the next scanline.
    const Case cases[] = {
        {"literal, run, literal", {0x12, 0xC3, 0xAA, 0x34, 0x77}, 5, Transfer::complete,
         {0x12, 0xAA, 0xAA, 0xAA, 0x34}, 4},
        {"run past the end is cut, next packet starts the next line", {0xC6, 0x11, 0x22}, 4,
         Transfer::complete, {0x11, 0x11, 0x11, 0x11}, 2},
        {"count 0 stores nothing", {0xC0, 0x55, 0x07}, 1, Transfer::complete, {0x07}, 3},
        {"empty stream", {}, 3, Transfer::ended, {0x99, 0x99, 0x99}, 0},
        {"run byte is the last byte", {0x01, 0xC2}, 3, Transfer::ended, {0x01, 0x99, 0x99}, 2},
        {"ends inside the scanline", {0xC2, 0x05}, 4, Transfer::ended, {0x05, 0x05, 0x99, 0x99}, 2},
        {"a long run", {0xFF, 0x3C, 0xC7, 0x3C}, 70, Transfer::complete, Bytes(70, 0x3C), 4},
    };
    for (const auto& c : cases) {
        const Decoded d = decode_checked(c.stream, c.bpl);
        EXPECT_EQ(d.result, c.result) << c.what;
        EXPECT_EQ(d.destination, c.scanline) << c.what;
        EXPECT_EQ(d.consumed, c.consumed) << c.what;
    }
}

TEST(DecodeScanline, AScanlineIsEveryPlane)
{
    // Three runs of five fill the 15 bytes, one run to a plane; stopping after the first plane's 5
    // bytes would leave the filler in the rest.
    Bytes stream;
    for (int plane = 0; plane < 3; ++plane) {
        stream.push_back(0xC5);
        stream.push_back(static_cast<std::uint8_t>(plane + 1));
    }
    const Decoded d = decode_checked(stream, 5, 3);
    EXPECT_EQ(d.result, Transfer::complete);
    EXPECT_EQ(d.destination, (Bytes{1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3}));
}

// A scanline of `total` bytes of which the first `keep` are stored, read
// through a stream that hands out the bytes in chunks of every size that
// matters: what it returns, leaves in the destination and consumes.
struct KeepCase {
    const char* what;
    Bytes stream;
    std::uint32_t total, keep;
    Transfer result;
    Bytes scanline; // the destination afterwards
    std::size_t consumed;
};

// Takes the reading function as a parameter, so that packet decoding and plain reading are held to
// the same rules: bytes past keep stay 0x99 in the destination, yet their input is still consumed
// up to total.
template <class Read>
void check_keep_cases(std::span<const KeepCase> cases, Read read)
{
    for (const auto& c : cases) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, c.stream.size() + 1}) {
            Bytes destination(c.total, 0x99);
            testing::ChunkedInStream in(c.stream, chunk);
            EXPECT_EQ(read(in, destination.data(), c.total, c.keep), c.result) << c.what;
            EXPECT_EQ(destination, c.scanline) << c.what << " chunk " << chunk;
            std::size_t rest = 0;
            while (in.get() >= 0) {
                ++rest;
            }
            EXPECT_EQ(c.stream.size() - rest, c.consumed) << c.what << " chunk " << chunk;
        }
    }
}

TEST(DecodeScanline, StoresOnlyWhatItIsToKeep)
{
    // In the third case the position goes 1, 4, 4, 6: a literal, a run of three, a run of none
    // that still uses up its value byte, and a run of two. That takes 7 bytes and leaves 0x09 for
    // the next scanline, though only one byte was stored.
    const KeepCase cases[] = {
        {"literals past keep are read", {1, 2, 3, 4, 5, 6, 7}, 6, 2, Transfer::complete, {1, 2, 0x99, 0x99, 0x99, 0x99}, 6},
        {"a run across keep", {0xC5, 0x07, 0x08}, 5, 3, Transfer::complete, {7, 7, 7, 0x99, 0x99}, 2},
        {"runs wholly past keep", {0x01, 0xC3, 0x02, 0xC0, 0xEE, 0xC2, 0x03, 0x09}, 6, 1, Transfer::complete,
         {1, 0x99, 0x99, 0x99, 0x99, 0x99}, 7},
        {"the input ends past keep", {1, 2, 0xC2}, 6, 2, Transfer::ended, {1, 2, 0x99, 0x99, 0x99, 0x99}, 3},
    };
    check_keep_cases(cases, [](InStream& in, std::uint8_t* d, std::uint32_t total, std::uint32_t keep) {
        DecodeScratch scratch(keep);
        return word::decode_scanline(in, d, total, keep, scratch);
    });
}

TEST(ReadScanline, PlainBytesAsTheyAre)
{
    // 0xC5 is data here and not a count. Input that ends past the kept part still gives ended,
    // although every byte to be kept has arrived.
    const KeepCase cases[] = {
        {"whole", {0xC5, 0x01, 0xFF, 0x07}, 3, 3, Transfer::complete, {0xC5, 0x01, 0xFF}, 3},
        {"kept in part", {1, 2, 3, 4, 5}, 4, 1, Transfer::complete, {1, 0x99, 0x99, 0x99}, 4},
        {"ends inside the kept part", {1, 2}, 4, 3, Transfer::ended, {1, 2, 0x99, 0x99}, 2},
        {"ends past the kept part", {1, 2, 3}, 4, 2, Transfer::ended, {1, 2, 0x99, 0x99}, 3},
    };
    check_keep_cases(cases, read_scanline);
}

TEST(DecodeScanline, AgreesWithTheByteRuleOnRandomPackets)
{
    std::mt19937 rng(2024);
    for (int round = 0; round < 400; ++round) {
        const unsigned bpl = 1 + rng() % 40;
        const unsigned planes = 1 + rng() % 3;
        // The length runs from zero to just under three bytes per scanline byte, so some streams
        // end early and others have bytes left over.
        Bytes stream(rng() % (3 * bpl * planes));
        for (auto& b : stream) {
            const unsigned r = rng() % 8;
            // Mostly literals and short runs, some count-0 and long runs.
            b = static_cast<std::uint8_t>(r < 5 ? rng() % 0xC0 : r < 7 ? 0xC0 + rng() % 6 : rng());
        }
        // Random earlier contents show any byte that a cut-short scanline wrongly overwrites,
        // which a single filler value could hide by chance.
        Bytes before(static_cast<std::size_t>(bpl) * planes);
        for (auto& b : before) {
            b = static_cast<std::uint8_t>(rng());
        }
        decode_checked(stream, bpl, planes, before);
    }
}

TEST(DecodeScanline, ScanlineAfterScanlineAcrossBufferBoundaries)
{
    std::mt19937 rng(77);
    for (int round = 0; round < 300; ++round) {
        const unsigned bpl = 1 + rng() % 64;
        const std::uint32_t total = bpl * (1 + rng() % 3);
        Bytes stream(rng() % 2000);
        for (auto& b : stream) {
            b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0xC0 + rng() % 64 : rng() % 0xC0);
        }
        // Both lines and the scratch live across scanlines: a wrong stop position in one line
        // shows in the next, and a line cut short must keep the previous line's bytes in its tail.
        Bytes ref_line(total, 0), fast_line(total, 0);
        DecodeScratch scratch(total), unused(0);
        MemoryInStream ref_in(stream);
        testing::ChunkedInStream fast_in(stream, 1 + rng() % 50);
        // Ends without a line limit, since a complete scanline consumes at least one byte and the
        // stream is finite.
        for (int line = 0;; ++line) {
            const Transfer ref = reference::decode_scanline(ref_in, ref_line.data(), total, total, unused);
            const Transfer fast = word::decode_scanline(fast_in, fast_line.data(), total, total, scratch);
            ASSERT_EQ(fast, ref) << "round " << round << " line " << line;
            ASSERT_EQ(fast_line, ref_line) << "round " << round << " line " << line;
            if (ref == Transfer::ended) {
                break;
            }
        }
    }
}

Bytes encode(const Bytes& planes, unsigned bpl, unsigned count, bool fast, std::size_t buffer = 1 << 16)
{
    // Exactly the lines' bytes on the heap: a read past them is an error
    // under AddressSanitizer instead of joining a run.
    const std::unique_ptr<std::uint8_t[]> store(new std::uint8_t[planes.size()]);
    std::copy(planes.begin(), planes.end(), store.get());
    // The buffer's capacity is the caller's choice, so the same lines can be encoded with many or
    // few drains; the packets must not depend on it.
    testing::MemoryOutStream out(buffer);
    (fast ? word::encode_plane_lines : reference::encode_plane_lines)(out, store.get(), bpl, count);
    return out.bytes();
}

TEST(EncodePlaneLines, WorkedExamples)
{
    struct Case {
        const char* what;
        Bytes planes;
        unsigned bpl;
        unsigned count;
        Bytes packets;
    };
    Bytes rising(10);
    for (std::size_t i = 0; i < rising.size(); ++i) {
        rising[i] = static_cast<std::uint8_t>(i);
    }
    // A count reaches 63 at most, so 70 equal bytes become 63 and 7 (0xFF, 0xC7), while 64 leave
    // one over, written as a plain 0x3C. A lone 0xD5 needs the pair 0xC1 0xD5, as it would
    // otherwise read as a count.
    const Case cases[] = {
        {"four zeros", {0, 0, 0, 0}, 4, 1, {0xC4, 0x00}},
        {"run inside", {0x00, 0xFF, 0xFF, 0x07}, 4, 1, {0x00, 0xC2, 0xFF, 0x07}},
        {"a lone high byte is a pair", {0xD5, 0x01}, 2, 1, {0xC1, 0xD5, 0x01}},
        {"64 equal bytes", Bytes(64, 0x3C), 64, 1, {0xFF, 0x3C, 0x3C}},
        {"70 equal bytes", Bytes(70, 0x3C), 70, 1, {0xFF, 0x3C, 0xC7, 0x3C}},
        {"last two equal", {0x01, 0x02, 0x02}, 3, 1, {0x01, 0xC2, 0x02}},
        {"no run crosses planes", {0x05, 0x05, 0x05, 0x05}, 2, 2, {0xC2, 0x05, 0xC2, 0x05}},
        {"four plane lines of 20 zeros", Bytes(80, 0), 20, 4, {0xD4, 0, 0xD4, 0, 0xD4, 0, 0xD4, 0}},
        {"no runs at all", rising, 10, 1, rising},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encode(c.planes, c.bpl, c.count, true), c.packets) << c.what;
        EXPECT_EQ(encode(c.planes, c.bpl, c.count, false), c.packets) << c.what;
    }
}

TEST(EncodePlaneLines, AgreesWithTheByteRuleAndDecodesBack)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 300; ++round) {
        const unsigned bpl = 1 + rng() % 200;
        Bytes planes(4 * bpl);
        std::uint8_t b = 0;
        for (auto& p : planes) {
            // The value is redrawn one time in three, which makes runs of varied length, and a
            // quarter of the redraws fall in 0xC0 to 0xFF, where even a single byte needs a pair.
            if (rng() % 3 == 0) {
                b = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0xC0 + rng() % 64 : rng());
            }
            p = b;
        }
        // Through buffers from the least the plan asks for (two bytes a line
        // byte) up: the stream must drain wherever a line ends.
        const Bytes fast = encode(planes, bpl, 4, true, 2 * bpl + rng() % 512);
        ASSERT_EQ(fast, encode(planes, bpl, 4, false)) << "bpl " << bpl;

        // The four plane lines are decoded as one scanline of 4 * bpl bytes, which works because
        // their packets follow one another with nothing between.
        const testing::DecodedRows back = testing::decode_rows(fast, 4 * bpl, 1);
        EXPECT_TRUE(back.exact) << "nothing may follow the last plane line";
        EXPECT_EQ(back.last_row, planes);
    }
}

} // namespace
} // namespace kolvex
