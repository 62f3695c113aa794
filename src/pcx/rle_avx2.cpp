// The packet coders for x86-64 processors with AVX2: packets decoded 64
// bytes at a time through shuffle tables, lone plane bytes expanded by one
// shuffle. Compiled for AVX2 function by function; called only where the
// processor has it (see coder_sets()).
#include "pcx/rle.h"

#if KOLVEX_AVX2_CODERS

#include <algorithm>
#include <array>
#include <bit>
#include <immintrin.h>

#include "pcx/rle_word.h"

namespace kolvex {
namespace {

// --- The decoder ---------------------------------------------------------
//
// Blocks of 64 packet bytes, starting at a packet: which of them are run
// bytes follows from which are 0xC0 or more alone (after a run byte comes
// its value, whatever it is, and after that a packet again). Eight bytes
// whose runs are at most two long (0xC1 is the pair a high data byte takes,
// 0xC2 two equal neighbours) are their data bytes with a run of two's value
// in the place of its run byte, and without the other run bytes (and the
// values of runs of none): one shuffle. A longer run takes the word-wise
// step, and so do the last bytes of a buffer.

struct GroupTable {
    std::array<std::uint64_t, 256> run_lanes{};    // 0xFF where a run byte stands, by run bytes
    std::array<std::uint8_t, 256> kept{};          // data bytes the eight hold, by run bytes
    std::array<std::array<std::uint8_t, 16>, 256> compact{}; // shuffle that drops the run bytes
};

constexpr GroupTable make_group_table()
{
    GroupTable t;
    for (unsigned runs = 0; runs < 256; ++runs) {
        unsigned n = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (((runs >> i) & 1U) != 0) {
                t.run_lanes[runs] |= std::uint64_t{0xFF} << (8 * i);
            } else {
                t.compact[runs][n++] = static_cast<std::uint8_t>(i);
            }
        }
        t.kept[runs] = static_cast<std::uint8_t>(n);
        for (; n < 16; ++n) {
            t.compact[runs][n] = 0x80; // zero
        }
    }
    return t;
}

constexpr GroupTable kGroups = make_group_table();

// Bit i set where byte i of the 32 is 0xC0 or more.
KOLVEX_AVX2 inline std::uint64_t high_mask(__m256i x)
{
    const __m256i top = _mm256_set1_epi8(static_cast<char>(kRunFlag));
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(x, top), top)));
}

KOLVEX_AVX2 inline std::uint64_t equal_mask(__m256i x, unsigned b)
{
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(b)))));
}

// Among bytes that start at a packet, with bit i of `high` set where byte i
// is 0xC0 or more: the values, the bytes right after a run byte that is not
// a value itself. A stretch of high bytes that starts at a packet holds run
// bytes and values by turns, so what matters is whether a stretch starts on
// an even or an odd byte: the odd and even sequences of escaped characters
// in JSON text, found with one addition.
constexpr std::uint64_t values_among(std::uint64_t high)
{
    constexpr std::uint64_t even = 0x5555555555555555ULL;
    const std::uint64_t follows = high << 1;
    const std::uint64_t odd_starts = high & ~even & ~follows;
    const std::uint64_t even_sequences = odd_starts + high;
    return (even ^ (even_sequences << 1)) & follows;
}

// The same, byte by byte, for checking.
constexpr std::uint64_t values_one_by_one(std::uint64_t high)
{
    std::uint64_t values = 0;
    bool start = true;
    for (unsigned i = 0; i < 64; ++i) {
        if (!start) {
            values |= std::uint64_t{1} << i;
            start = true;
        } else if (((high >> i) & 1U) != 0) {
            start = false;
        }
    }
    return values;
}
static_assert(values_among(0x1ULL) == values_one_by_one(0x1ULL));
static_assert(values_among(0xFFFFFFFFFFFFFFFFULL) == values_one_by_one(0xFFFFFFFFFFFFFFFFULL));
static_assert(values_among(0x8000000000000000ULL) == values_one_by_one(0x8000000000000000ULL));
static_assert(values_among(0x0F0F3C3C7E7E5555ULL) == values_one_by_one(0x0F0F3C3C7E7E5555ULL));
static_assert(values_among(0xAAAAAAAAF0E1C387ULL) == values_one_by_one(0xAAAAAAAAF0E1C387ULL));
static_assert(values_among(0x7B3D9E4F27931BC6ULL) == values_one_by_one(0x7B3D9E4F27931BC6ULL));

// Whole blocks of 64 packet bytes: every eight of them at once where its
// runs are at most two long, with no wait for where the next eight start.
// A run byte that ends an eight has its value at the start of the next: a
// run of one leaves it there as data, a run of two takes it as the run
// byte's place too, a run of none has the next eight drop it. Near the end
// of the scanline a block takes only the eights the scanline still has room
// for. At an eight with a longer run, or past the last such eight, the
// block ends, at that eight's first packet.
KOLVEX_AVX2 inline const std::uint8_t* decode_blocks_avx2(const std::uint8_t* p, const std::uint8_t* end,
                                                          std::uint8_t* scratch, std::uint32_t& pos,
                                                          std::uint32_t total)
{
    while (end - p >= 64 + 16 && pos + 8 <= total) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const std::uint64_t high = high_mask(first) | high_mask(second) << 32;
        const std::uint64_t values = values_among(high);
        const std::uint64_t runs = high & ~values;
        const std::uint64_t none = runs & (equal_mask(first, kRunFlag) | equal_mask(second, kRunFlag) << 32);
        const std::uint64_t one = runs & (equal_mask(first, kRunFlag | 1) | equal_mask(second, kRunFlag | 1) << 32);
        const std::uint64_t two = runs & (equal_mask(first, kRunFlag | 2) | equal_mask(second, kRunFlag | 2) << 32);
        const std::uint64_t longer = runs & ~(none | one | two);
        // The eights before the first one with a longer run; their run
        // bytes of two take their value's place, the other run bytes and
        // the values of runs of none are dropped.
        const unsigned room = std::min((total - pos) / 8, 8U);
        const unsigned eights = longer == 0 ? room : std::min(room, static_cast<unsigned>(std::countr_zero(longer)) / 8);
        const std::uint64_t drop = (runs & ~two) | none << 1;
        for (unsigned e = 0; e < eights; ++e) {
            const std::uint8_t* q = p + std::size_t{8} * e;
            const auto twos = static_cast<unsigned>(two >> (8 * e)) & 0xFFU;
            const std::uint64_t lanes = kGroups.run_lanes[twos];
            const std::uint64_t data = (words::load64(q) & ~lanes) | (words::load64(q + 1) & lanes);
            const auto dropped = static_cast<unsigned>(drop >> (8 * e)) & 0xFFU;
            const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGroups.compact[dropped].data()));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(scratch + pos),
                             _mm_shuffle_epi8(_mm_cvtsi64_si128(static_cast<long long>(data)), order));
            pos += kGroups.kept[dropped];
        }
        if (eights == 8) {
            p += 64;
            if ((runs >> 63) != 0) {
                // A run cut at the block's end: its value, the next byte, is
                // data for runs of one and two and gone for a run of none.
                if ((none >> 63) == 0) {
                    scratch[pos++] = *p;
                }
                ++p;
            }
            continue;
        }
        // The eight where the block ends may start with the value of a run
        // cut at the end of the eight before: data for runs of one and two,
        // gone for a run of none. Then the packets go on from its first
        // packet.
        const std::uint8_t* q = p + std::size_t{8} * eights;
        if (eights != 0 && ((values >> (8 * eights)) & 1U) != 0) {
            if (((none >> (8 * eights - 1)) & 1U) == 0) {
                scratch[pos++] = *q;
            }
            ++q;
        }
        return q;
    }
    return p;
}

KOLVEX_AVX2 inline const std::uint8_t* decode_buffered_avx2(const std::uint8_t* p, const std::uint8_t* end,
                                                            std::uint8_t* scratch, std::uint32_t& pos,
                                                            std::uint32_t total)
{
    for (;;) {
        p = decode_blocks_avx2(p, end, scratch, pos, total);
        if (end - p < 64 + 16 || pos + 8 > total) {
            break; // the end of the buffer or of the scanline: the word-wise loop finishes
        }
        // A run longer than two, in the next eight: past it word-wise.
        p = rle_word::decode_packets(p, p + 16, scratch, pos, total);
    }
    return rle_word::decode_packets(p, end, scratch, pos, total);
}

} // namespace

KOLVEX_AVX2 __attribute__((flatten)) Transfer avx2::decode_scanline(InStream& stream, std::uint8_t* destination,
                                                                   std::uint32_t total, std::uint32_t keep,
                                                                   DecodeScratch& scratch)
{
    return rle_word::decode_scanline_through<decode_buffered_avx2>(stream, destination, total, keep, scratch);
}

namespace {

// --- The encoder ---------------------------------------------------------
//
// Bytes that stand alone (no equal neighbour) are written as themselves, or
// as 0xC1 and themselves where they are 0xC0 or more: up to eight at once,
// one shuffle of the eight and a 0xC1 by their high bits.

struct ExpandTable {
    std::array<std::array<std::uint8_t, 16>, 256> order{};
    std::array<std::uint8_t, 256> length{};
};

constexpr ExpandTable make_expand_table()
{
    ExpandTable t;
    for (unsigned high = 0; high < 256; ++high) {
        unsigned n = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (((high >> i) & 1U) != 0) {
                t.order[high][n++] = 8; // where the 0xC1 stands
            }
            t.order[high][n++] = static_cast<std::uint8_t>(i);
        }
        t.length[high] = static_cast<std::uint8_t>(n);
        for (; n < 16; ++n) {
            t.order[high][n] = 0x80;
        }
    }
    return t;
}

constexpr ExpandTable kExpand = make_expand_table();

// Bit i set where byte i of w is 0xC0 or more.
KOLVEX_AVX2 inline unsigned high_bits(std::uint64_t w)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cvtsi64_si128(static_cast<long long>(words::high_bytes(w)))));
}

// The stream has room for two bytes for each of the line's bytes from here
// on, at least nine of them: the sixteen-byte store fits.
KOLVEX_AVX2 inline std::uint8_t* singles_avx2(std::uint8_t* o, std::uint64_t w, const std::uint8_t*, unsigned count)
{
    const unsigned high = high_bits(w) & ((1U << count) - 1U);
    const __m128i bytes = _mm_insert_epi8(_mm_cvtsi64_si128(static_cast<long long>(w)), kRunFlag | 1, 8);
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kExpand.order[high].data()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(bytes, order));
    return o + kExpand.length[high] - (8 - count);
}

} // namespace

KOLVEX_AVX2 __attribute__((flatten)) void avx2::encode_plane_lines(OutStream& stream, const std::uint8_t* planes,
                                                                  std::uint32_t bytes_per_line, unsigned plane_count)
{
    for (unsigned p = 0; p < plane_count; ++p) {
        rle_word::encode_line_through<singles_avx2>(planes + static_cast<std::size_t>(p) * bytes_per_line,
                                                    bytes_per_line, stream);
    }
}

} // namespace kolvex

#endif
