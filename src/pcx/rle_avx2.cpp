// The packet coders for x86-64 processors with AVX2: packets decoded 64
// bytes at a time through shuffle tables, lone plane bytes expanded by one
// shuffle. Compiled for AVX2 function by function; called only where the
// processor has it (see coder_sets()).
#include "pcx/rle.h"

#if KOLVEX_X86_VECTOR_SETS

#include <algorithm>
#include <array>
#include <bit>
#include <immintrin.h>

#include "pcx/rle_masks.h"
#include "pcx/rle_word.h"

namespace kolvex {
namespace {

using rle_masks::ends_of_short;
using rle_masks::kGroups;

// --- The decoder ---------------------------------------------------------
//
// Blocks of 64 packet bytes, starting at a packet: which of them are run
// bytes follows from which are 0xC0 or more alone (after a run byte comes
// its value, whatever it is, and after that a packet again). Eight bytes
// whose runs are at most two long (0xC1 is the pair a high data byte takes,
// 0xC2 two equal neighbours) are their data bytes with a run of two's value
// in the place of its run byte, and without the other run bytes (and the
// values of empty runs): one shuffle. A longer run takes the word-wise
// step, and so do the last bytes of a buffer.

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

// The upper eight bytes of x at out (as one unaligned store).
KOLVEX_AVX2 inline void store_high(std::uint8_t* out, __m128i x)
{
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_unpackhi_epi64(x, x));
}

// 0xFF in byte i of the 32 where bit i of `bits` is set.
KOLVEX_AVX2 inline __m256i lanes_of(std::uint32_t bits)
{
    const __m256i spread = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, //
                                            2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ULL));
    const __m256i v = _mm256_shuffle_epi8(_mm256_set1_epi32(static_cast<int>(bits)), spread);
    return _mm256_cmpeq_epi8(_mm256_and_si256(v, bit), bit);
}

// How many bytes each of the 32 packet bytes x stands for: a literal one,
// a run byte one if its run is two long (it stands for the run's first
// byte) and none otherwise, a value its run's count less the byte the run
// byte stood for. `before` holds the byte before each of x.
KOLVEX_AVX2 inline __m256i lengths_of(__m256i x, __m256i before, std::uint32_t run_bits, std::uint32_t value_bits)
{
    const __m256i count_mask = _mm256_set1_epi8(static_cast<char>(kCountMask));
    const __m256i one = _mm256_set1_epi8(1);
    const __m256i two = _mm256_set1_epi8(2);
    const __m256i own = _mm256_and_si256(x, count_mask);
    const __m256i count = _mm256_and_si256(before, count_mask);
    const __m256i run_length = _mm256_and_si256(_mm256_cmpeq_epi8(own, two), one);
    const __m256i value_length = _mm256_sub_epi8(count, _mm256_and_si256(_mm256_cmpeq_epi8(count, two), one));
    return _mm256_blendv_epi8(_mm256_blendv_epi8(one, run_length, lanes_of(run_bits)), value_length,
                              lanes_of(value_bits));
}

// An eight whose runs are at most two long: its data bytes, with a run of
// two's value in the place of its run byte, without the `dropped` bytes,
// in one shuffle. Stores eight bytes.
KOLVEX_AVX2 inline void short_eight(const std::uint8_t* q, unsigned two_bits, unsigned dropped, std::uint8_t* out)
{
    const std::uint64_t lanes = kGroups.lanes[two_bits];
    const std::uint64_t data = (words::load64(q) & ~lanes) | (words::load64(q + 1) & lanes);
    const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kGroups.compact[dropped].data()));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out),
                     _mm_shuffle_epi8(_mm_cvtsi64_si128(static_cast<long long>(data)), order));
}

// An eight that holds the value of a run longer than two: each of its bytes
// becomes the stretch of its length (lengths_of), placed by a prefix sum
// and stored as 64 copies, every stretch after the one before, so that each
// overwrites what the one before stored beyond its end.
KOLVEX_AVX2 inline void long_eight(const std::uint8_t* q, unsigned two_bits, std::uint64_t lengths, std::uint8_t* out)
{
    const std::uint64_t two_lanes = kGroups.lanes[two_bits];
    const std::uint64_t data = (words::load64(q) & ~two_lanes) | (words::load64(q + 1) & two_lanes);
    const __m128i each = _mm_cvtepu8_epi16(_mm_cvtsi64_si128(static_cast<long long>(lengths)));
    __m128i ends = _mm_add_epi16(each, _mm_slli_si128(each, 2));
    ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 4));
    ends = _mm_add_epi16(ends, _mm_slli_si128(ends, 8));
    alignas(16) std::uint16_t at[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_sub_epi16(ends, each));
    for (unsigned i = 0; i < 8; ++i) {
        const __m256i fill = _mm256_set1_epi8(static_cast<char>(data >> (8 * i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at[i]), fill);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at[i] + 32), fill);
    }
}

// 64 copies of value at out.
KOLVEX_AVX2 inline void fill64(std::uint8_t* out, std::uint8_t value)
{
    const __m256i fill = _mm256_set1_epi8(static_cast<char>(value));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), fill);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), fill);
}

// Four short eights in one shuffle: x holds their 32 packet bytes, `next`
// the 32 after the first, `twos` and `dropped` their bits; `at` where each
// eight's bytes go. Stores eight bytes at each, in order.
KOLVEX_AVX2 inline void short_quad(__m256i x, __m256i next, std::uint32_t twos, std::uint32_t dropped,
                                   std::uint8_t* const at[4])
{
    const __m256i data = _mm256_blendv_epi8(x, next, lanes_of(twos));
    const auto order = [&](unsigned e) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kGroups.compact[(dropped >> (8 * e)) & 0xFFU].data()));
    };
    const __m256i orders = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_unpacklo_epi64(order(0), order(1))),
                                                   _mm_unpacklo_epi64(order(2), order(3)), 1);
    // The second eight of each half takes its bytes from that half's upper
    // eight; the table's zeros (0x80) stay zeros.
    const __m256i upper = _mm256_setr_epi64x(0, 0x0808080808080808LL, 0, 0x0808080808080808LL);
    const __m256i out = _mm256_shuffle_epi8(data, _mm256_add_epi8(orders, upper));
    const __m128i low = _mm256_castsi256_si128(out);
    const __m128i high = _mm256_extracti128_si256(out, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at[0]), low);
    store_high(at[1], low);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at[2]), high);
    store_high(at[3], high);
}

// A whole block without a run longer than two, its eights' ends in `ends`
// (ends_of_short).
KOLVEX_AVX2 inline void short_block(const std::uint8_t* p, __m256i first, __m256i second, std::uint64_t two,
                                    std::uint64_t drop, std::uint64_t ends, std::uint8_t* out)
{
    std::uint8_t* at[8];
    at[0] = out;
    for (unsigned e = 1; e < 8; ++e) {
        at[e] = out + ((ends >> (8 * e - 8)) & 0xFFU);
    }
    const __m256i after_first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
    const __m256i after_second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 33));
    short_quad(first, after_first, static_cast<std::uint32_t>(two), static_cast<std::uint32_t>(drop), at);
    short_quad(second, after_second, static_cast<std::uint32_t>(two >> 32), static_cast<std::uint32_t>(drop >> 32),
               at + 4);
}

// Whole blocks of 64 packet bytes, starting at a packet. Where each eight's
// bytes go follows from the block alone, so the eights are stored with no
// wait for one another: an eight whose runs are at most two long by one
// shuffle, one with a longer run's value by long_eight. A run byte that
// ends an eight has its value at the start of the next: a run of one
// leaves it there as data, a run of two takes it as the run byte's place
// too, an empty run has the next eight drop it, a longer one has the next
// eight expand it; one that ends the block has its value stored after it.
// Every store lies below the scanline's end plus the scratch's slack of 64.
// Where the scanline has less room left than the block fills, the eights
// that fit are stored and the block ends at the first packet of the next.
KOLVEX_AVX2 inline const std::uint8_t* decode_blocks_avx2(const std::uint8_t* p, const std::uint8_t* end,
                                                          std::uint8_t* scratch, std::uint32_t& pos,
                                                          std::uint32_t total)
{
    while (end - p >= 64 + 16) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const std::uint64_t high = high_mask(first) | high_mask(second) << 32;
        const std::uint64_t values = rle_masks::values_among(high);
        const std::uint64_t runs = high & ~values;
        const std::uint64_t none = runs & (equal_mask(first, kRunFlag) | equal_mask(second, kRunFlag) << 32);
        const std::uint64_t one = runs & (equal_mask(first, kRunFlag | 1) | equal_mask(second, kRunFlag | 1) << 32);
        const std::uint64_t two = runs & (equal_mask(first, kRunFlag | 2) | equal_mask(second, kRunFlag | 2) << 32);
        const std::uint64_t long_values = (runs & ~(none | one | two)) << 1;
        // Of the short eights, the run bytes of two take their value's
        // place; the other run bytes and the values of empty runs go.
        const std::uint64_t drop = (runs & ~two) | none << 1;
        // Where each eight's bytes end, from the block's first.
        alignas(32) std::uint8_t lengths[64];
        std::uint32_t ends[8];
        // A run cut at the block's end: its value is the next byte, as many
        // times as the run has bytes beyond the one its run byte stood for.
        const auto cut = static_cast<std::uint32_t>(runs >> 63);
        const std::uint32_t cut_count = p[63] & kCountMask;
        const std::uint32_t tail = cut * (cut_count - (cut_count == 2 ? 1U : 0U));
        if (long_values == 0) {
            const std::uint64_t short_ends = ends_of_short(drop);
            const auto length = static_cast<std::uint32_t>(short_ends >> 56);
            if (length + tail <= total - pos) {
                // Most blocks of a dithered picture.
                short_block(p, first, second, two, drop, short_ends, scratch + pos);
                fill64(scratch + pos + length, p[64]);
                pos += length + tail;
                p += 64 + cut;
                continue;
            }
            for (unsigned e = 0; e < 8; ++e) {
                ends[e] = static_cast<std::uint32_t>(short_ends >> (8 * e)) & 0xFFU;
            }
        } else {
            const __m256i before_first =
                _mm256_alignr_epi8(first, _mm256_permute2x128_si256(first, first, 0x08), 15);
            const __m256i before_second =
                _mm256_alignr_epi8(second, _mm256_permute2x128_si256(first, second, 0x21), 15);
            const __m256i low = lengths_of(first, before_first, static_cast<std::uint32_t>(runs),
                                           static_cast<std::uint32_t>(values));
            const __m256i upper = lengths_of(second, before_second, static_cast<std::uint32_t>(runs >> 32),
                                             static_cast<std::uint32_t>(values >> 32));
            _mm256_store_si256(reinterpret_cast<__m256i*>(lengths), low);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lengths + 32), upper);
            alignas(32) std::uint64_t sums[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(sums), _mm256_sad_epu8(low, _mm256_setzero_si256()));
            _mm256_store_si256(reinterpret_cast<__m256i*>(sums + 4), _mm256_sad_epu8(upper, _mm256_setzero_si256()));
            std::uint32_t sum = 0;
            for (unsigned e = 0; e < 8; ++e) {
                sum += static_cast<std::uint32_t>(sums[e]);
                ends[e] = sum;
            }
        }
        const std::uint32_t room = total - pos;
        const unsigned eights = rle_masks::eights_that_fit(ends, tail, room);
        for (unsigned e = 0; e < eights; ++e) {
            const std::uint8_t* q = p + std::size_t{8} * e;
            std::uint8_t* out = scratch + pos + (e == 0 ? 0 : ends[e - 1]);
            const auto twos = static_cast<unsigned>(two >> (8 * e)) & 0xFFU;
            if (((long_values >> (8 * e)) & 0xFFU) == 0) {
                short_eight(q, twos, static_cast<unsigned>(drop >> (8 * e)) & 0xFFU, out);
            } else {
                long_eight(q, twos, words::load64(lengths + std::size_t{8} * e), out);
            }
        }
        if (ends[7] + tail <= room) {
            fill64(scratch + pos + ends[7], p[64]);
            pos += ends[7] + tail;
            p += 64 + cut;
            continue;
        }
        return rle_masks::after_stored_eights(p, eights, ends, values, cut, pos);
    }
    return p;
}

} // namespace

KOLVEX_AVX2 __attribute__((flatten)) Transfer avx2::decode_scanline(InStream& stream, std::uint8_t* destination,
                                                                   std::uint32_t total, std::uint32_t keep,
                                                                   DecodeScratch& scratch)
{
    return rle_word::decode_scanline_through<rle_word::blocks_then_words<decode_blocks_avx2>>(stream, destination,
                                                                                          total, keep, scratch);
}

namespace {

// --- The encoder ---------------------------------------------------------
//
// Whole chunks of 64 plane bytes, starting where a run or a lone byte
// starts, while the line has 72 bytes or more from there on. From which
// bytes equal their successor follow the runs (their first bytes, and the
// bytes inside them, which write nothing); every byte that is not inside a
// run becomes a header (a run's 0xC0 | length, a high lone byte's 0xC1) if
// it needs one, and itself. The headers and bytes are interleaved and
// compacted four bytes at a time by one shuffle each (the decoder's
// table), at places a prefix sum of their lengths gives: no test depends
// on the data. A run that reaches past
// the chunk ends it at that run's first byte; a run of 64 or more from the
// first byte is written as one of 63.
//
// Each byte of the 64 in a and b (a the first 32) the least of itself and
// the one k places on; `past` for the places beyond.
template <int k>
KOLVEX_AVX2 inline void min_shifted(__m256i& a, __m256i& b, __m256i past)
{
    const __m256i sa = _mm256_alignr_epi8(_mm256_permute2x128_si256(a, b, 0x21), a, k);
    const __m256i sb = _mm256_alignr_epi8(_mm256_permute2x128_si256(b, past, 0x21), b, k);
    a = _mm256_min_epu8(a, sa);
    b = _mm256_min_epu8(b, sb);
}

// The header each of the 64 bytes would take if a packet started there:
// 0xC0 | its run's length, from the byte to the first one from it on that
// differs from its successor (0xC1 for a lone byte). `e0` and `e1` mark the
// bytes equal to their successor. Worked out in registers, as a minimum of
// the places of those ends over shifts of 1, 2, 4, ... 32: bytes stored one
// by one and read back as a vector would wait for the stores.
KOLVEX_AVX2 inline void run_headers(__m256i e0, __m256i e1, __m256i& h0, __m256i& h1)
{
    const __m256i places = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, //
                                            16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i thirty_two = _mm256_set1_epi8(32);
    const __m256i none = _mm256_set1_epi8(-1);
    // 0xFF on a byte equal to its successor, else its place; past the chunk 0xFF.
    __m256i a = _mm256_or_si256(places, e0);
    __m256i b = _mm256_or_si256(_mm256_add_epi8(places, thirty_two), e1);
    min_shifted<1>(a, b, none);
    min_shifted<2>(a, b, none);
    min_shifted<4>(a, b, none);
    min_shifted<8>(a, b, none);
    a = _mm256_min_epu8(a, _mm256_permute2x128_si256(a, b, 0x21));
    b = _mm256_min_epu8(b, _mm256_permute2x128_si256(b, none, 0x21));
    a = _mm256_min_epu8(a, b);
    // The end's place less the byte's, plus 0xC1.
    const __m256i lone = _mm256_set1_epi8(static_cast<char>(kRunFlag | 1));
    h0 = _mm256_add_epi8(a, _mm256_sub_epi8(lone, places));
    h1 = _mm256_add_epi8(b, _mm256_sub_epi8(_mm256_sub_epi8(lone, thirty_two), places));
}

// One chunk at x, of which `left` bytes (at least one) are the line's: 65
// bytes can be read at x, and o has room for 136. Returns how many bytes
// it took.
KOLVEX_AVX2 inline unsigned encode_chunk_avx2(const std::uint8_t* x, unsigned left, std::uint8_t*& o)
{
    const __m256i top = _mm256_set1_epi8(static_cast<char>(kRunFlag));
    {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 32));
        const __m256i e0 = _mm256_cmpeq_epi8(x0, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 1)));
        const __m256i e1 = _mm256_cmpeq_epi8(x1, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + 33)));
        const std::uint64_t eq = static_cast<std::uint32_t>(_mm256_movemask_epi8(e0)) |
                                 std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(e1))} << 32;
        const rle_word::ChunkRuns runs = rle_word::chunk_runs(eq, left, x, o);
        if (runs.whole) {
            return runs.limit;
        }
        const unsigned limit = runs.limit;
        const std::uint64_t valid = runs.valid;
        __m256i h0;
        __m256i h1;
        run_headers(e0, e1, h0, h1);
        // Byte masks: inside a run (its predecessor equals it), a header.
        const __m256i in0 = _mm256_alignr_epi8(e0, _mm256_permute2x128_si256(e0, e0, 0x08), 15);
        const __m256i in1 = _mm256_alignr_epi8(e1, _mm256_permute2x128_si256(e0, e1, 0x21), 15);
        const __m256i keep0 = _mm256_andnot_si256(in0, lanes_of(static_cast<std::uint32_t>(valid)));
        const __m256i keep1 = _mm256_andnot_si256(in1, lanes_of(static_cast<std::uint32_t>(valid >> 32)));
        const __m256i head0 = _mm256_and_si256(_mm256_or_si256(e0, _mm256_cmpeq_epi8(_mm256_and_si256(x0, top), top)), keep0);
        const __m256i head1 = _mm256_and_si256(_mm256_or_si256(e1, _mm256_cmpeq_epi8(_mm256_and_si256(x1, top), top)), keep1);
        // Header before byte, for the bytes 0-7 and 16-23 of each half
        // (unpacklo) and 8-15 and 24-31 (unpackhi).
        const __m256i data[4] = {_mm256_unpacklo_epi8(h0, x0), _mm256_unpackhi_epi8(h0, x0),
                                 _mm256_unpacklo_epi8(h1, x1), _mm256_unpackhi_epi8(h1, x1)};
        const std::uint32_t kept[4] = {
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpacklo_epi8(head0, keep0))),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpackhi_epi8(head0, keep0))),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpacklo_epi8(head1, keep1))),
            static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_unpackhi_epi8(head1, keep1)))};
        __m256i out[4];
        for (unsigned v = 0; v < 4; ++v) {
            const auto order = [&](unsigned u) {
                return _mm_loadl_epi64(
                    reinterpret_cast<const __m128i*>(kGroups.compact[(~kept[v] >> (8 * u)) & 0xFFU].data()));
            };
            const __m256i orders = _mm256_inserti128_si256(
                _mm256_castsi128_si256(_mm_unpacklo_epi64(order(0), order(1))), _mm_unpacklo_epi64(order(2), order(3)), 1);
            const __m256i upper = _mm256_setr_epi64x(0, 0x0808080808080808LL, 0, 0x0808080808080808LL);
            out[v] = _mm256_shuffle_epi8(data[v], _mm256_add_epi8(orders, upper));
        }
        // The sixteen groups of four bytes in their order, and what each keeps.
        const std::uint64_t first_half = (kept[0] & 0xFFFFU) | (kept[1] & 0xFFFFU) << 16 |
                                         std::uint64_t{kept[0] >> 16} << 32 | std::uint64_t{kept[1] >> 16} << 48;
        const std::uint64_t second_half = (kept[2] & 0xFFFFU) | (kept[3] & 0xFFFFU) << 16 |
                                          std::uint64_t{kept[2] >> 16} << 32 | std::uint64_t{kept[3] >> 16} << 48;
        const std::uint64_t ends[2] = {ends_of_short(~first_half), ends_of_short(~second_half)};
        for (unsigned half = 0; half < 2; ++half) {
            const __m256i lo = out[std::size_t{2} * half];
            const __m256i hi = out[2 * half + 1];
            const std::uint64_t end = ends[half];
            const auto at = [&](unsigned g) { return o + (g == 0 ? 0 : ((end >> (8 * g - 8)) & 0xFFU)); };
            const __m128i l0 = _mm256_castsi256_si128(lo);
            const __m128i h0q = _mm256_castsi256_si128(hi);
            const __m128i l1 = _mm256_extracti128_si256(lo, 1);
            const __m128i h1q = _mm256_extracti128_si256(hi, 1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at(0)), l0);
            store_high(at(1), l0);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at(2)), h0q);
            store_high(at(3), h0q);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at(4)), l1);
            store_high(at(5), l1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(at(6)), h1q);
            store_high(at(7), h1q);
            o += end >> 56;
        }
        return limit;
    }
}

} // namespace

KOLVEX_AVX2 __attribute__((flatten)) void avx2::encode_plane_lines(OutStream& stream, const std::uint8_t* planes,
                                                                  std::uint32_t bytes_per_line, unsigned plane_count)
{
    rle_word::encode_plane_lines_through<rle_word::encode_chunks_through<encode_chunk_avx2>>(stream, planes,
                                                                                          bytes_per_line, plane_count);
}

} // namespace kolvex

#endif
