// Micro-benchmarks of the three hot loops, on one row of a 16384-pixel-wide
// dithered image.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "convert/block_convert.h"
#include "pcx/rle.h"

namespace {

using namespace kolvex;

constexpr std::size_t kWidth = 16384;
constexpr std::size_t kBpl = kWidth / 8;

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<std::uint8_t>(rng());
    }
    return v;
}

PcxHeader header(unsigned bpl, unsigned planes)
{
    PcxHeader h;
    h.NPlanes = static_cast<std::uint8_t>(planes);
    h.BytesPerLine = static_cast<std::uint16_t>(bpl);
    return h;
}

void BM_DecodeScanline(benchmark::State& state)
{
    const PcxHeader h = header(kBpl, 1);
    auto line = random_bytes(kBpl + kEncodeReadSlack, 1);
    MemoryOutStream packets;
    for (int i = 0; i < 64; ++i) {
        encode_plane_lines(h, packets, line.data());
    }
    const std::vector<std::uint8_t> stream = packets.bytes();
    std::vector<std::uint8_t> dst(kBpl), scratch(decode_scratch_bytes(h));
    for (auto _ : state) {
        MemoryInStream in(stream);
        for (int i = 0; i < 64; ++i) {
            decode_scanline(h, in, dst.data(), scratch.data());
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_DecodeScanline);

void BM_ConvertBlock(benchmark::State& state)
{
    const auto store = random_bytes(4 * kBpl, 2);
    const std::uint8_t* slots[4] = {store.data(), store.data() + kBpl, store.data() + 2 * kBpl, store.data() + 3 * kBpl};
    const BlockGeometry g{static_cast<std::uint32_t>(kBpl), kWidth / 4 - 1, kWidth / 32};
    std::vector<std::uint8_t> planes(std::size_t{4} * g.out_bpl);
    for (auto _ : state) {
        convert_block(slots, g, planes.data());
        benchmark::DoNotOptimize(planes.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kWidth * 4)); // input pixels
}
BENCHMARK(BM_ConvertBlock);

void BM_EncodePlaneLines(benchmark::State& state)
{
    const PcxHeader h = header(kWidth / 32, 4);
    const auto planes = random_bytes(4 * h.BytesPerLine + kEncodeReadSlack, 3);
    MemoryOutStream out(1 << 20);
    for (auto _ : state) {
        for (int i = 0; i < 16; ++i) {
            encode_plane_lines(h, out, planes.data());
        }
        out.cur = out.end - out.capacity(); // discard, keep the buffer warm
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16 * 4 * h.BytesPerLine);
}
BENCHMARK(BM_EncodePlaneLines);

} // namespace

BENCHMARK_MAIN();
