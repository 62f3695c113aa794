// The packet coders over 128-bit vectors (pcx/v128.h): the same blocks of
// 64 packet bytes and chunks of 64 plane bytes as the AVX2 set, in sixteen
// bytes a step, for x86-64 with SSSE3, aarch64 and WebAssembly alike.
#include "pcx/rle.h"

#include "pcx/v128.h"

#if KOLVEX_V128_SET

#include <bit>

#include "pcx/rle_masks.h"
#include "pcx/rle_word.h"

namespace kolvex {
namespace {

using rle_masks::ends_of_short;
using rle_masks::kGroups;
using vec::V;
using words::load64;

// The eight-byte shuffle of kGroups that drops `drop`, for the low half of
// a vector, or for its high half (indices eight on: the zeros stay zeros).
inline std::uint64_t order_low(unsigned drop)
{
    std::uint64_t order;
    std::memcpy(&order, kGroups.compact[drop].data(), sizeof order);
    return order;
}
inline std::uint64_t order_high(unsigned drop) { return order_low(drop) + 0x0808080808080808ULL; }

// Bit i set where byte i of the 64 is `b`, or 0xC0 or more.
KOLVEX_V128 inline std::uint64_t equal_mask(const V x[4], std::uint8_t b)
{
    const V c = vec::splat(b);
    return vec::mask64(vec::eq(x[0], c), vec::eq(x[1], c), vec::eq(x[2], c), vec::eq(x[3], c));
}
KOLVEX_V128 inline std::uint64_t high_mask(const V x[4])
{
    const V top = vec::splat(kRunFlag);
    return vec::mask64(vec::eq(vec::bit_and(x[0], top), top), vec::eq(vec::bit_and(x[1], top), top),
                        vec::eq(vec::bit_and(x[2], top), top), vec::eq(vec::bit_and(x[3], top), top));
}

// --- The decoder ---------------------------------------------------------
//
// As the AVX2 set's (rle_avx2.cpp): which bytes of a block are run bytes
// and values follows from its high bytes; an eight whose runs are at most
// two long is one shuffle (two eights a vector), an eight that holds a
// longer run's value is stretched byte by byte, each stretch stored after
// the one before.

// Two eights whose runs are at most two long, at q: their data bytes, a
// run of two's value in its run byte's place, without the dropped bytes.
// Stores eight bytes at a and at b.
KOLVEX_V128 inline void short_pair(const std::uint8_t* q, std::uint64_t two, std::uint64_t drop, std::uint8_t* a,
                                   std::uint8_t* b)
{
    const V lanes = vec::of64(kGroups.lanes[two & 0xFFU], kGroups.lanes[(two >> 8) & 0xFFU]);
    const V data = vec::pick(lanes, vec::load(q + 1), vec::load(q));
    const V out = vec::table(data, vec::of64(order_low(drop & 0xFFU), order_high((drop >> 8) & 0xFFU)));
    vec::store_low8(a, out);
    vec::store_high8(b, out);
}

// One such eight: stores eight bytes at out.
KOLVEX_V128 inline void short_eight(const std::uint8_t* q, unsigned two, unsigned drop, std::uint8_t* out)
{
    const std::uint64_t lanes = kGroups.lanes[two];
    const std::uint64_t data = (load64(q) & ~lanes) | (load64(q + 1) & lanes);
    vec::store_low8(out, vec::table(vec::of64(data, 0), vec::of64(order_low(drop), 0)));
}

// How many bytes each of the sixteen packet bytes x stands for: a literal
// one, a run byte one if its run is two long and none otherwise, a value
// its run's count less what the run byte stood for. `before` holds the
// byte before each of x; `runs` and `values` are the sixteen's bits.
KOLVEX_V128 inline V lengths_of(V x, V before, std::uint32_t runs, std::uint32_t values)
{
    const V count_mask = vec::splat(kCountMask);
    const V one = vec::splat(1);
    const V two = vec::splat(2);
    const V own = vec::bit_and(x, count_mask);
    const V count = vec::bit_and(before, count_mask);
    const V run_length = vec::bit_and(vec::eq(own, two), one);
    const V value_length = vec::sub_saturated(count, vec::bit_and(vec::eq(count, two), one));
    return vec::pick(vec::lanes16(values), value_length, vec::pick(vec::lanes16(runs), run_length, one));
}

// The sum of eight byte lengths.
inline std::uint32_t sum_of_eight(const std::uint8_t* lengths)
{
    const std::uint64_t w = load64(lengths);
    const std::uint64_t pairs = (w & 0x00FF00FF00FF00FFULL) + ((w >> 8) & 0x00FF00FF00FF00FFULL);
    return static_cast<std::uint32_t>((pairs * 0x0001000100010001ULL) >> 48);
}

// An eight that holds the value of a run longer than two: each byte its
// stretch (lengths_of), stored as 64 copies in four stores with no test of
// its length, every stretch after the one before, so that each overwrites
// what the one before stored beyond its end.
KOLVEX_V128 inline void long_eight(const std::uint8_t* q, unsigned two, const std::uint8_t lengths[8], std::uint8_t* out)
{
    const std::uint64_t lanes = kGroups.lanes[two];
    const std::uint64_t data = (load64(q) & ~lanes) | (load64(q + 1) & lanes);
    unsigned at = 0;
    for (unsigned i = 0; i < 8; ++i) {
        const V fill = vec::splat(static_cast<std::uint8_t>(data >> (8 * i)));
        for (unsigned k = 0; k < 64; k += 16) {
            vec::store(out + at + k, fill);
        }
        at += lengths[i];
    }
}

// 64 copies of value at out.
KOLVEX_V128 inline void fill64(std::uint8_t* out, std::uint8_t value)
{
    const V fill = vec::splat(value);
    for (unsigned k = 0; k < 64; k += 16) {
        vec::store(out + k, fill);
    }
}

// Whole blocks of 64 packet bytes, starting at a packet, with the AVX2
// set's contract: every store below the scanline's end plus the scratch's
// slack of 64; where the scanline has less room left than the block fills,
// the eights that fit are stored and the block ends at the first packet of
// the next.
KOLVEX_V128 inline const std::uint8_t* decode_blocks_v128(const std::uint8_t* p, const std::uint8_t* end,
                                                          std::uint8_t* scratch, std::uint32_t& pos,
                                                          std::uint32_t total)
{
    while (end - p >= 64 + 16) {
        const V x[4] = {vec::load(p), vec::load(p + 16), vec::load(p + 32), vec::load(p + 48)};
        const std::uint64_t high = high_mask(x);
        const std::uint64_t values = rle_masks::values_among(high);
        const std::uint64_t runs = high & ~values;
        const std::uint64_t none = runs & equal_mask(x, kRunFlag);
        const std::uint64_t one = runs & equal_mask(x, kRunFlag | 1);
        const std::uint64_t two = runs & equal_mask(x, kRunFlag | 2);
        const std::uint64_t long_values = (runs & ~(none | one | two)) << 1;
        const std::uint64_t drop = (runs & ~two) | none << 1;
        // A run cut at the block's end: its value is the next byte.
        const auto cut = static_cast<std::uint32_t>(runs >> 63);
        const std::uint32_t cut_count = p[63] & kCountMask;
        const std::uint32_t tail = cut * (cut_count - (cut_count == 2 ? 1U : 0U));
        std::uint32_t ends[8];
        alignas(16) std::uint8_t lengths[64];
        if (long_values == 0) {
            const std::uint64_t short_ends = ends_of_short(drop);
            const auto length = static_cast<std::uint32_t>(short_ends >> 56);
            std::uint8_t* const out = scratch + pos;
            if (length + tail <= total - pos) {
                // Most blocks of a dithered picture: two eights a shuffle.
                for (unsigned e = 0; e < 8; e += 2) {
                    std::uint8_t* const a = out + (e == 0 ? 0 : (short_ends >> (8 * e - 8)) & 0xFFU);
                    std::uint8_t* const b = out + ((short_ends >> (8 * e)) & 0xFFU);
                    short_pair(p + std::size_t{8} * e, two >> (8 * e), drop >> (8 * e), a, b);
                }
                fill64(out + length, p[64]);
                pos += length + tail;
                p += 64 + cut;
                continue;
            }
            for (unsigned e = 0; e < 8; ++e) {
                ends[e] = static_cast<std::uint32_t>(short_ends >> (8 * e)) & 0xFFU;
            }
        } else {
            V before = vec::zero(); // a value never starts a block
            for (unsigned k = 0; k < 4; ++k) {
                vec::store(lengths + std::size_t{16} * k,
                           lengths_of(x[k], vec::after(before, x[k]), static_cast<std::uint32_t>(runs >> (16 * k)) & 0xFFFFU,
                                      static_cast<std::uint32_t>(values >> (16 * k)) & 0xFFFFU));
                before = x[k];
            }
            std::uint32_t sum = 0;
            for (unsigned e = 0; e < 8; ++e) {
                sum += sum_of_eight(lengths + std::size_t{8} * e);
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
                long_eight(q, twos, lengths + std::size_t{8} * e, out);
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

// --- The encoder ---------------------------------------------------------
//
// As the AVX2 set's: in a chunk of 64 plane bytes, every byte not inside a
// run becomes a header if it needs one, and itself; header and byte pairs
// are compacted eight bytes at a time by the decoder's table, at places a
// prefix sum of their lengths gives.

// Bit i of x at bit 2i.
constexpr std::uint64_t spread(std::uint32_t x)
{
    std::uint64_t v = x;
    v = (v | v << 16) & 0x0000FFFF0000FFFFULL;
    v = (v | v << 8) & 0x00FF00FF00FF00FFULL;
    v = (v | v << 4) & 0x0F0F0F0F0F0F0F0FULL;
    v = (v | v << 2) & 0x3333333333333333ULL;
    return (v | v << 1) & 0x5555555555555555ULL;
}
static_assert(spread(0xFFFFFFFFU) == 0x5555555555555555ULL && spread(0x80000001U) == 0x4000000000000001ULL);

// Each byte of a[0..3] the least of itself and the one k places on (0xFF
// past the 64). In rising order, so that a[i + 1] is still the old one.
template <int k> KOLVEX_V128 inline void min_shifted(V (&a)[4])
{
    const V past = vec::splat(0xFF);
    for (unsigned i = 0; i < 4; ++i) {
        a[i] = vec::min(a[i], vec::on<k>(a[i], i < 3 ? a[i + 1] : past));
    }
}

// The header each of the 64 bytes would take if a packet started there:
// 0xC0 | its run's length, up to the first byte from it on that differs
// from its successor (0xC1 for a lone byte); `e` marks the bytes equal to
// their successor. Worked out in registers, as a minimum of the places of
// those ends over shifts of 1, 2, 4, ... 32: bytes stored one by one and
// read back as a vector would wait for the stores.
KOLVEX_V128 inline void run_headers(const V (&e)[4], V (&headers)[4])
{
    const V places = vec::of64(0x0706050403020100ULL, 0x0F0E0D0C0B0A0908ULL);
    V a[4];
    for (unsigned i = 0; i < 4; ++i) {
        a[i] = vec::bit_or(vec::add(places, vec::splat(static_cast<std::uint8_t>(16 * i))), e[i]);
    }
    min_shifted<1>(a);
    min_shifted<2>(a);
    min_shifted<4>(a);
    min_shifted<8>(a);
    for (unsigned i = 0; i < 3; ++i) {
        a[i] = vec::min(a[i], a[i + 1]);
    }
    a[0] = vec::min(a[0], a[2]);
    a[1] = vec::min(a[1], a[3]);
    // The end's place less the byte's, plus 0xC1.
    const V lone_less_places = vec::of64(0xBABBBCBDBEBFC0C1ULL, 0xB2B3B4B5B6B7B8B9ULL);
    for (unsigned i = 0; i < 4; ++i) {
        headers[i] = vec::add(a[i], vec::add(lone_less_places, vec::splat(static_cast<std::uint8_t>(256 - 16 * i))));
    }
}

// One chunk at x, of which `left` bytes (at least one) are the line's: 65
// bytes can be read at x, and o has room for 136. Returns how many bytes
// it took.
KOLVEX_V128 inline unsigned encode_chunk_v128(const std::uint8_t* x, unsigned left, std::uint8_t*& o)
{
    const V v[4] = {vec::load(x), vec::load(x + 16), vec::load(x + 32), vec::load(x + 48)};
    const V e[4] = {vec::eq(v[0], vec::load(x + 1)), vec::eq(v[1], vec::load(x + 17)), vec::eq(v[2], vec::load(x + 33)),
                    vec::eq(v[3], vec::load(x + 49))};
    const std::uint64_t eq = vec::mask64(e[0], e[1], e[2], e[3]);
    const rle_word::ChunkRuns runs = rle_word::chunk_runs(eq, left, x, o);
    if (runs.whole) {
        return runs.limit;
    }
    V headers[4];
    run_headers(e, headers);
    // A byte inside a run (its predecessor equals it) writes nothing; the
    // others write their header where they are high or start a run.
    const std::uint64_t keep = ~(eq << 1) & runs.valid;
    const std::uint64_t head = (eq | high_mask(v)) & keep;
    // Header before byte: bit 2i for byte i's header, 2i + 1 for the byte.
    const std::uint64_t kept[2] = {spread(static_cast<std::uint32_t>(head)) | spread(static_cast<std::uint32_t>(keep)) << 1,
                                   spread(static_cast<std::uint32_t>(head >> 32)) |
                                       spread(static_cast<std::uint32_t>(keep >> 32)) << 1};
    for (unsigned half = 0; half < 2; ++half) {
        const std::uint64_t ends = ends_of_short(~kept[half]);
        const auto at = [&](unsigned g) { return o + (g == 0 ? 0 : ((ends >> (8 * g - 8)) & 0xFFU)); };
        const auto drop = [&](unsigned g) { return static_cast<unsigned>(~kept[half] >> (8 * g)) & 0xFFU; };
        for (unsigned part = 0; part < 2; ++part) {
            const unsigned k = 2 * half + part;
            const V h = headers[k];
            const unsigned g = 4 * part;
            const V low = vec::table(vec::zip_low(h, v[k]), vec::of64(order_low(drop(g)), order_high(drop(g + 1))));
            const V high =
                vec::table(vec::zip_high(h, v[k]), vec::of64(order_low(drop(g + 2)), order_high(drop(g + 3))));
            vec::store_low8(at(g), low);
            vec::store_high8(at(g + 1), low);
            vec::store_low8(at(g + 2), high);
            vec::store_high8(at(g + 3), high);
        }
        o += ends >> 56;
    }
    return runs.limit;
}

} // namespace

KOLVEX_V128 __attribute__((flatten)) Transfer v128::decode_scanline(InStream& stream, std::uint8_t* destination,
                                                                   std::uint32_t total, std::uint32_t keep,
                                                                   DecodeScratch& scratch)
{
    return rle_word::decode_scanline_through<rle_word::blocks_then_words<decode_blocks_v128>>(stream, destination,
                                                                                          total, keep, scratch);
}

KOLVEX_V128 __attribute__((flatten)) void v128::encode_plane_lines(OutStream& stream, const std::uint8_t* planes,
                                                                  std::uint32_t bytes_per_line, unsigned plane_count)
{
    rle_word::encode_plane_lines_through<rle_word::encode_chunks_through<encode_chunk_v128>>(stream, planes,
                                                                                          bytes_per_line, plane_count);
}

} // namespace kolvex

#endif
