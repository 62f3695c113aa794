// The packet coders for x86-64 processors with AVX-512 (BW, VBMI and VBMI2,
// with BMI2): 64 packet or plane bytes a step, gathered and scattered by
// compress and expand instructions. Compiled for AVX-512 function by
// function; called only where the processor has it (see coder_sets()). The
// set's block conversion is the AVX2 one.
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

// 0, 1, ..., 63.
alignas(64) constexpr std::array<std::uint8_t, 64> kIndices = [] {
    std::array<std::uint8_t, 64> a{};
    for (unsigned i = 0; i < 64; ++i) {
        a[i] = static_cast<std::uint8_t>(i);
    }
    return a;
}();

// Which byte of two vectors (0-63 the first, 64-127 the second) goes
// where, so that byte i of the second follows byte i of the first: for
// bytes 0-31, then 32-63.
alignas(64) constexpr std::array<std::array<std::uint8_t, 64>, 2> kInterleave = [] {
    std::array<std::array<std::uint8_t, 64>, 2> a{};
    for (std::size_t half = 0; half < 2; ++half) {
        for (std::size_t i = 0; i < 32; ++i) {
            a[half][2 * i] = static_cast<std::uint8_t>(32 * half + i);
            a[half][2 * i + 1] = static_cast<std::uint8_t>(64 + 32 * half + i);
        }
    }
    return a;
}();

// 64 copies of value at out.
KOLVEX_AVX512 inline void fill64(std::uint8_t* out, std::uint8_t value)
{
    _mm512_storeu_si512(out, _mm512_set1_epi8(static_cast<char>(value)));
}

// The gathered bytes from the k-th on (k < 64), zeros after them: a shift
// in the register, where a store and a load at another place would wait
// for the store.
KOLVEX_AVX512 inline __m512i gathered_from(__m512i gathered, std::uint32_t k)
{
    const __m512i index = _mm512_add_epi8(_mm512_load_si512(kIndices.data()), _mm512_set1_epi8(static_cast<char>(k)));
    return _mm512_maskz_permutexvar_epi8(_mm512_cmplt_epu8_mask(index, _mm512_set1_epi8(64)), index, gathered);
}

// Where the scanline's packets end when its last byte is the k-th of a
// block's gathered bytes: after a literal, a run of one's value, or either
// byte of a run of two, whose run byte stands for its first. pos moves on
// by `room`, and by the second byte of a run of two cut after its first.
KOLVEX_AVX512 inline const std::uint8_t* after_gathered(const std::uint8_t* p, std::uint64_t keep, std::uint64_t two,
                                                       std::uint32_t k, std::uint32_t room, std::uint32_t& pos)
{
    alignas(64) std::uint8_t where[64];
    _mm512_store_si512(where, _mm512_maskz_compress_epi8(keep, _mm512_load_si512(kIndices.data())));
    const unsigned last = where[k];
    const auto second = static_cast<unsigned>(two >> last) & 1U;
    pos += room + second;
    return p + last + 1 + second;
}

// A block that fills the scanline's last `total - pos` bytes: where the
// scanline's packets end. Its bytes are stored as decode_blocks_avx512
// stores them, up to the packet that fills the scanline; that packet's run
// may reach past the scanline (pos counts its bytes all the same: the
// caller may read on and count, not store), and every store lies below the
// scanline's end plus the slack. `gathered` holds the block's `kept` bytes,
// `inner` its runs longer than two but the one its last byte starts, whose
// bytes beyond the block's are `tail`.
KOLVEX_AVX512 inline const std::uint8_t* last_block(const std::uint8_t* p, __m512i gathered, std::uint64_t keep,
                                                   std::uint64_t two, std::uint64_t inner, std::uint32_t kept,
                                                   std::uint32_t tail, std::uint64_t taken, std::uint8_t* scratch,
                                                   std::uint32_t& pos, std::uint32_t total)
{
    const std::uint32_t room = total - pos;
    if (room == 0) {
        return p + taken;
    }
    std::uint8_t* const out = scratch + pos;
    std::uint32_t shift = 0; // the bytes the longer runs before add
    std::uint32_t start = 0; // the first gathered byte not stored yet
    for (std::uint64_t m = inner; m != 0; m &= m - 1) {
        const auto at = static_cast<unsigned>(std::countr_zero(m));
        const auto place = static_cast<std::uint32_t>(std::popcount(keep & ((std::uint64_t{2} << at) - 1)));
        _mm512_storeu_si512(out + start + shift, gathered_from(gathered, start));
        if (room <= place + shift) {
            return after_gathered(p, keep, two, room - 1 - shift, room, pos);
        }
        fill64(out + place + shift, p[at + 1]);
        const std::uint32_t n = p[at] & kCountMask;
        if (room <= place + shift + n) {
            pos += place + shift + n;
            return p + at + 2;
        }
        shift += n - 1;
        start = place + 1;
    }
    _mm512_storeu_si512(out + start + shift, gathered_from(gathered, start));
    if (room <= kept + shift) {
        return after_gathered(p, keep, two, room - 1 - shift, room, pos);
    }
    // The run cut at the block's end fills it.
    fill64(out + kept + shift, p[64]);
    pos += kept + shift + tail;
    return p + 65;
}

// Whole blocks of 64 packet bytes, the first starting at a packet. Which
// bytes are run bytes follows from the block and from whether its first
// byte is the value of a run byte that ended the block before
// (rle_masks::values_among): so each block starts 64 bytes after the one
// before, and no block waits for its predecessor's loads. A run byte of two
// takes its value's place, the other run bytes and the values of runs of
// none go: one compress gathers what is left, each run longer than two
// standing there as its value once. Such a run (a few in a block of a
// dithered picture, most often none) is then widened where it stands: 64
// copies of its value, and after them the rest of the gathered bytes stored
// again one place further per extra byte; each store overwrites what the
// one before stored beyond its end. A run byte that ends a block is
// expanded with it, its value read from the next block, which then drops
// that byte. Every store lies below the scanline's end plus the scratch's
// slack of 64. The block that fills the scanline ends it (last_block).
KOLVEX_AVX512 inline const std::uint8_t* decode_blocks_avx512(const std::uint8_t* p, const std::uint8_t* end,
                                                              std::uint8_t* scratch, std::uint32_t& pos,
                                                              std::uint32_t total)
{
    // 1 where the block's first byte is a value already expanded.
    std::uint64_t taken = 0;
    for (; end - p >= 64 + 16; p += 64) {
        const __m512i x = _mm512_loadu_si512(p);
        const __m512i next = _mm512_loadu_si512(p + 1);
        // The run bytes both ways, so that the only wait on the block
        // before is a choice between the two.
        const std::uint64_t high = _mm512_cmpge_epu8_mask(x, _mm512_set1_epi8(static_cast<char>(kRunFlag)));
        const std::uint64_t after_value = high & ~std::uint64_t{1};
        const std::uint64_t from_first = high & ~rle_masks::values_among(high);
        const std::uint64_t from_second = after_value & ~rle_masks::values_among(after_value);
        const std::uint64_t runs = taken != 0 ? from_second : from_first;
        const std::uint64_t none = runs & _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(static_cast<char>(kRunFlag)));
        const std::uint64_t two = runs & _mm512_cmpeq_epi8_mask(x, _mm512_set1_epi8(static_cast<char>(kRunFlag | 2)));
        const std::uint64_t longer =
            runs & _mm512_cmpge_epu8_mask(x, _mm512_set1_epi8(static_cast<char>(kRunFlag | 3)));
        const std::uint64_t keep = ~((runs & ~two) | none << 1 | taken);
        const __m512i gathered = _mm512_maskz_compress_epi8(keep, _mm512_mask_blend_epi8(two, x, next));
        const auto kept = static_cast<std::uint32_t>(std::popcount(keep));
        // A run cut at the block's end: its value is the next byte, as many
        // times as the run has bytes beyond the one its run byte stood for.
        const std::uint64_t cut = runs >> 63;
        const std::uint32_t cut_count = p[63] & kCountMask;
        const std::uint32_t tail = static_cast<std::uint32_t>(cut) * (cut_count - (cut_count == 2 ? 1U : 0U));
        // The longer runs whose values are in the block.
        const std::uint64_t inner = longer & ~(std::uint64_t{1} << 63);
        std::uint8_t* const out = scratch + pos;
        if (inner == 0) {
            // Most blocks of a dithered picture.
            if (kept + tail > total - pos) {
                return last_block(p, gathered, keep, two, 0, kept, tail, taken, scratch, pos, total);
            }
            _mm512_storeu_si512(out, gathered);
            fill64(out + kept, p[64]);
            pos += kept + tail;
            taken = cut;
            continue;
        }
        std::uint32_t extra = 0;
        for (std::uint64_t m = inner; m != 0; m &= m - 1) {
            extra += (p[std::countr_zero(m)] & kCountMask) - 1;
        }
        const std::uint32_t length = kept + extra;
        if (length + tail > total - pos) {
            return last_block(p, gathered, keep, two, inner, kept, tail, taken, scratch, pos, total);
        }
        _mm512_storeu_si512(out, gathered);
        std::uint32_t shift = 0;
        for (std::uint64_t m = inner; m != 0; m &= m - 1) {
            const auto at = static_cast<unsigned>(std::countr_zero(m));
            // The value's place among the gathered bytes: the kept bytes
            // up to its run byte.
            const auto place = static_cast<std::uint32_t>(std::popcount(keep & ((std::uint64_t{2} << at) - 1)));
            fill64(out + place + shift, p[at + 1]);
            shift += (p[at] & kCountMask) - 1;
            _mm512_storeu_si512(out + place + 1 + shift, gathered_from(gathered, place + 1));
        }
        fill64(out + length, p[64]);
        pos += length + tail;
        taken = cut;
    }
    // The packets go on after a value already taken.
    return p + taken;
}

} // namespace

KOLVEX_AVX512 __attribute__((flatten)) Transfer avx512::decode_scanline(InStream& stream, std::uint8_t* destination,
                                                                       std::uint32_t total, std::uint32_t keep,
                                                                       DecodeScratch& scratch)
{
    return rle_word::decode_scanline_through<rle_word::blocks_then_words<decode_blocks_avx512>>(stream, destination,
                                                                                          total, keep, scratch);
}

namespace {

// --- The encoder ---------------------------------------------------------
//
// Whole chunks of 64 plane bytes, starting where a run or a lone byte
// starts: the AVX2 set's chunks (which bytes equal their successor give the
// runs; a byte inside a run writes nothing, any other its header if it
// needs one and itself; a run that reaches past the chunk ends it at its
// first byte, and one of 64 or more from the first byte is written as one
// of 63), with no loop over the runs: the k-th run's first byte pairs with
// the k-th last byte of a run, so one compress of each gives every run's
// length at once, and one expand puts the headers in place. Headers and
// bytes are interleaved by two permutes and compacted by two compresses.
KOLVEX_AVX512 inline unsigned encode_chunk_avx512(const std::uint8_t* x, unsigned left, std::uint8_t*& o)
{
    const __m512i bytes = _mm512_loadu_si512(x);
    const std::uint64_t eq = _mm512_cmpeq_epi8_mask(bytes, _mm512_loadu_si512(x + 1));
    const rle_word::ChunkRuns runs = rle_word::chunk_runs(eq, left, x, o);
    if (runs.whole) {
        return runs.limit;
    }
    const std::uint64_t valid = runs.valid;
    const std::uint64_t first = runs.starts & valid;
    const std::uint64_t last = (eq << 1) & ~eq & valid;
    const __m512i index = _mm512_load_si512(kIndices.data());
    const __m512i lengths =
        _mm512_sub_epi8(_mm512_maskz_compress_epi8(last, index), _mm512_maskz_compress_epi8(first, index));
    const __m512i headers =
        _mm512_mask_expand_epi8(_mm512_set1_epi8(static_cast<char>(kRunFlag | 1)), first,
                                _mm512_add_epi8(lengths, _mm512_set1_epi8(static_cast<char>(kRunFlag | 1))));
    const std::uint64_t keep = ~(eq << 1) & valid;
    const std::uint64_t head =
        (eq | _mm512_cmpge_epu8_mask(bytes, _mm512_set1_epi8(static_cast<char>(kRunFlag)))) & keep;
    // Header before byte: the first 32 of each, then the last 32.
    const __m512i low = _mm512_permutex2var_epi8(headers, _mm512_load_si512(kInterleave[0].data()), bytes);
    const __m512i high = _mm512_permutex2var_epi8(headers, _mm512_load_si512(kInterleave[1].data()), bytes);
    constexpr std::uint64_t even = 0x5555555555555555ULL;
    const std::uint64_t low_kept = _pdep_u64(head, even) | _pdep_u64(keep, ~even);
    const std::uint64_t high_kept = _pdep_u64(head >> 32, even) | _pdep_u64(keep >> 32, ~even);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(low_kept, low));
    o += std::popcount(low_kept);
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(high_kept, high));
    o += std::popcount(high_kept);
    return runs.limit;
}

} // namespace

KOLVEX_AVX512 __attribute__((flatten)) void avx512::encode_plane_lines(OutStream& stream, const std::uint8_t* planes,
                                                                       std::uint32_t bytes_per_line,
                                                                       unsigned plane_count)
{
    rle_word::encode_plane_lines_through<rle_word::encode_chunks_through<encode_chunk_avx512>>(stream, planes,
                                                                                          bytes_per_line, plane_count);
}

} // namespace kolvex

#endif
