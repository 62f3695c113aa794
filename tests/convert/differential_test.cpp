// Every coder set against the byte-by-byte and pixel-by-pixel reference, on
// random images of every awkward shape: whole runs, byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "convert/coders.h"
#include "support/convert_run.h"
#include "support/rule_transcription.h"

namespace kolvex {
namespace {

using testing::Bytes;

Bytes random_file(std::mt19937& rng, std::string& what, unsigned max_planes = 3)
{
    const unsigned width = 1 + rng() % 300;
    const unsigned height = 1 + rng() % 41;
    const unsigned planes = 1 + rng() % max_planes;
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
    // Line art repeats whole block rows, the one before's bytes again (or
    // all but a scanline): the row loop passes such rows over.
    const bool repeating = shape == 2;
    std::vector<Bytes> made;
    for (unsigned s = 0; s < lines; ++s) {
        Bytes line(scanline);
        std::uint8_t b = 0;
        for (auto& byte : line) {
            if (rng() % 3 != 0) {
                b = static_cast<std::uint8_t>(rng());
            }
            byte = b;
        }
        if (repeating && s >= 4 && rng() % 8 != 0) {
            line = made[s - 4];
        }
        made.push_back(line);
        if (garbage) { // arbitrary packets: count-0 runs, runs across scanlines
            for (std::size_t i = 0; i < scanline / 2 + 1; ++i) {
                data.push_back(static_cast<std::uint8_t>(rng()));
            }
        } else {
            testing::MemoryOutStream packets;
            reference::encode_plane_lines(packets, line.data(), scanline, 1);
            data = testing::concat(data, packets.bytes());
        }
    }
    if (rng() % 3 == 0) { // cut short anywhere
        data.resize(rng() % (data.size() + 1));
    }
    what = "width " + std::to_string(h.Xmax - h.Xmin + 1) + " height " + std::to_string(h.Ymax - h.Ymin + 1) +
           " bpl " + std::to_string(h.BytesPerLine) + " planes " + std::to_string(h.NPlanes) +
           (garbage ? " garbage" : "") + (repeating ? " repeating" : "") + " data " + std::to_string(data.size());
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

// The rule as written keeps whole scanlines, spill into the later slots
// included; the row loop keeps only what is ever read of them. Where a
// scanline is cut short its slot keeps what the scanline before spilled
// there, so multi-plane inputs cut anywhere show whether what is kept is
// enough, for every set the reference included.
TEST(Differential, EveryCoderSetKeepsWhatTheRuleLeavesReadable)
{
    const CoderSets machine = coder_sets();
    std::vector<const CoderSet*> sets(machine.begin(), machine.end());
    sets.push_back(&reference::coders());
    std::mt19937 rng(4711);
    int spilled = 0;
    for (int round = 0; round < 1500; ++round) {
        std::string what;
        const Bytes file = random_file(rng, what, 6);
        const testing::Transcribed rule = testing::convert_by_the_rule(file, initial_grey_palette());
        for (const CoderSet* set : sets) {
            const testing::Converted got = testing::convert_bytes(file, *set, initial_grey_palette(), 1 + rng() % 300);
            ASSERT_EQ(got.outcome, rule.outcome) << set->name << ": " << what;
            ASSERT_EQ(got.file, rule.file) << set->name << ": " << what;
        }
        spilled += testing::header_of(file).NPlanes > 1 && rule.outcome == Outcome::input_incomplete ? 1 : 0;
    }
    EXPECT_GT(spilled, 200) << "too few cut multi-plane inputs to mean anything";
}

// Packets of every awkward kind: literals, runs of zero to three and of
// many, long stretches of bytes of 0xC0 and more (where run bytes and
// values take turns), runs that reach past a scanline's end.
Bytes awkward_packets(std::mt19937& rng, std::size_t n)
{
    Bytes b;
    while (b.size() < n) {
        const unsigned kind = rng() % 20;
        if (kind == 0) { // a long run
            b.push_back(static_cast<std::uint8_t>(0xC0 + rng() % 64));
            b.push_back(static_cast<std::uint8_t>(rng()));
        } else if (kind < 5) { // a stretch of high bytes: run bytes and high values by turns
            const unsigned longest = kind == 1 ? 4 : 3; // mostly runs of zero, one and two
            for (unsigned k = 1 + rng() % 40; k != 0; --k) {
                b.push_back(static_cast<std::uint8_t>(0xC0 + rng() % longest));
                b.push_back(static_cast<std::uint8_t>(0xC0 + rng() % 64));
            }
        } else { // literals and short runs, as a dithered picture has them
            if (rng() % 4 == 0) {
                b.push_back(static_cast<std::uint8_t>(0xC0 + rng() % 3));
            }
            b.push_back(static_cast<std::uint8_t>(rng() % (rng() % 3 == 0 ? 256 : 0xC0)));
        }
    }
    return b;
}

std::vector<const CoderSet*> sets_on_this_machine()
{
    const CoderSets machine = coder_sets();
    std::vector<const CoderSet*> sets(machine.begin(), machine.end());
    std::printf("coder sets on this machine:");
    for (const CoderSet* set : sets) {
        std::printf(" %s", set->name);
    }
    std::printf("\n");
    return sets;
}

TEST(Differential, EveryWidthEveryPaddingEveryCut)
{
    const std::vector<const CoderSet*> sets = sets_on_this_machine();
    std::mt19937 rng(600);
    for (unsigned width = 1; width <= 600; ++width) {
        const unsigned bpl = (width + 7) / 8 + rng() % 4; // BytesPerLine padded by up to three bytes
        const unsigned height = 1 + rng() % 9;
        const PcxHeader h = testing::mono_header(width, height, bpl, 1 + (width % 7 == 0 ? 1 : 0));
        const Bytes file =
            testing::concat(testing::header_bytes(h), awkward_packets(rng, std::size_t{bpl} * h.NPlanes * height));
        const testing::Converted ref = testing::convert_bytes(file, reference::coders());
        for (const CoderSet* set : sets) {
            // Whole, or in pieces as small as a byte.
            const std::size_t chunk = width % 2 == 0 ? 0 : 1 + rng() % 97;
            const testing::Converted got = testing::convert_bytes(file, *set, initial_grey_palette(), chunk);
            ASSERT_EQ(got.file, ref.file) << set->name << " width " << width << " bpl " << bpl;
            ASSERT_EQ(got.outcome, ref.outcome) << set->name << " width " << width;
        }
    }
    // One image cut after every byte: inside literals, between a run byte
    // and its value, inside long stretches of high bytes.
    const PcxHeader h = testing::mono_header(200, 12, 26);
    const Bytes whole = testing::concat(testing::header_bytes(h), awkward_packets(rng, 26 * 12));
    for (std::size_t cut = kHeaderSize; cut <= whole.size(); ++cut) {
        const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        const testing::Converted ref = testing::convert_bytes(file, reference::coders());
        for (const CoderSet* set : sets) {
            const testing::Converted got = testing::convert_bytes(file, *set, initial_grey_palette(), 1 + cut % 61);
            ASSERT_EQ(got.file, ref.file) << set->name << " cut after " << cut;
            ASSERT_EQ(got.outcome, ref.outcome) << set->name << " cut after " << cut;
        }
    }
}

TEST(Differential, EveryDecoderOnLongStretchesOfHighBytes)
{
    // Scanline after scanline of every length from 1 to 300 bytes and of
    // some thousands, part of them kept, through whole or chunked streams:
    // every set's decoder leaves what the byte rule leaves and reads as far.
    std::mt19937 rng(0xC0);
    for (int round = 0; round < 400; ++round) {
        const auto total = static_cast<std::uint32_t>(round < 300 ? 1 + round : 300 + rng() % 4000);
        const std::uint32_t keep = rng() % 3 == 0 ? 1 + rng() % total : total;
        const Bytes stream = awkward_packets(rng, 6 * total + rng() % 64);
        for (const CoderSet* set : coder_sets()) {
            MemoryInStream ref_in(stream);
            testing::ChunkedInStream in(stream, rng() % 2 == 0 ? stream.size() : 1 + rng() % 200);
            Bytes ref(total, 0x5A), got(total, 0x5A);
            DecodeScratch scratch(keep), unused(0);
            for (int line = 0;; ++line) {
                const Transfer a = reference::coders().decode_scanline(ref_in, ref.data(), total, keep, unused);
                const Transfer b = set->decode_scanline(in, got.data(), total, keep, scratch);
                ASSERT_EQ(b, a) << set->name << " round " << round << " line " << line;
                ASSERT_EQ(got, ref) << set->name << " round " << round << " line " << line;
                if (a == Transfer::ended) {
                    break;
                }
            }
        }
    }
}

// Plane lines as a picture's planes have them: stretches of lone bytes
// (high ones among them), runs of every length up to past two of the
// longest packet, placed anywhere against the encoders' wide steps.
Bytes plane_lines(std::mt19937& rng, std::size_t n)
{
    Bytes b;
    while (b.size() < n) {
        const unsigned kind = rng() % 10;
        const std::uint8_t value = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xC0 + rng() % 64 : rng());
        const unsigned length = kind < 5 ? 1 : kind < 8 ? 2 + rng() % 8 : 2 + rng() % 200;
        for (unsigned k = 0; k < length; ++k) {
            b.push_back(value);
        }
    }
    b.resize(n);
    return b;
}

TEST(Differential, EveryEncoderOnLongPlaneLines)
{
    // Plane lines of every length from 1 to 300 bytes and of some
    // thousands, in groups of one to four planes, on the heap with nothing
    // after them (a read past them is an error under AddressSanitizer):
    // every set's encoder writes what the byte rule writes.
    std::mt19937 rng(0x3F);
    for (int round = 0; round < 500; ++round) {
        const auto bpl = static_cast<std::uint32_t>(round < 300 ? 1 + round : 300 + rng() % 4000);
        const unsigned planes = 1 + rng() % 4;
        const Bytes lines = plane_lines(rng, std::size_t{bpl} * planes);
        const std::unique_ptr<std::uint8_t[]> store(new std::uint8_t[lines.size()]);
        std::copy(lines.begin(), lines.end(), store.get());
        const auto encode = [&](const CoderSet& set) {
            testing::MemoryOutStream out(std::size_t{4} * bpl + 64);
            set.encode_plane_lines(out, store.get(), bpl, planes);
            return out.bytes();
        };
        const Bytes ref = encode(reference::coders());
        for (const CoderSet* set : coder_sets()) {
            ASSERT_EQ(encode(*set), ref) << set->name << " round " << round << " bytes per line " << bpl;
        }
    }
}

} // namespace
} // namespace kolvex
