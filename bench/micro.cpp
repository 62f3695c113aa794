// Micro-benchmarks of the three hot loops of every coder set (the reference
// included), on one row of a 16384-pixel-wide dithered image.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "convert/coders.h"
#include "pcx/stream.h"

namespace {

using namespace kolvex;

constexpr std::uint32_t kWidth = 16384;
constexpr std::uint32_t kBpl = kWidth / 8;

std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<std::uint8_t>(rng());
    }
    return v;
}

void decode(benchmark::State& state, const CoderSet* set)
{
    const auto line = random_bytes(kBpl, 1);
    std::vector<std::uint8_t> buffer(1 << 16);
    CollectedBytes collected;
    MemoryOutStream packets(buffer, collected);
    for (int i = 0; i < 64; ++i) {
        word::encode_plane_lines(packets, line.data(), kBpl, 1);
    }
    packets.drain();
    const std::vector<std::uint8_t> stream(collected.bytes().begin(), collected.bytes().end());
    std::vector<std::uint8_t> dst(kBpl);
    DecodeScratch scratch(kBpl);
    for (auto _ : state) {
        MemoryInStream in(stream);
        for (int i = 0; i < 64; ++i) {
            set->decode_scanline(in, dst.data(), kBpl, kBpl, scratch);
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}

void block(benchmark::State& state, const CoderSet* set)
{
    const auto store = random_bytes(4 * kBpl, 2);
    const std::uint8_t* slots[4] = {store.data(), store.data() + kBpl, store.data() + 2 * kBpl, store.data() + 3 * kBpl};
    Plan plan{};
    plan.in_bytes_per_line = kBpl;
    plan.last_column = kWidth / 4 - 1;
    plan.out_bytes_per_line = kWidth / 32;
    std::vector<std::uint8_t> planes(std::size_t{4} * plan.out_bytes_per_line);
    for (auto _ : state) {
        set->convert_block_row(slots, plan, planes.data());
        benchmark::DoNotOptimize(planes.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kWidth * 4)); // input pixels
}

void encode(benchmark::State& state, const CoderSet* set)
{
    constexpr std::uint32_t bpl = kWidth / 32;
    const auto planes = random_bytes(4 * bpl, 3);
    // A buffer that holds the 16 rows, stored nowhere: what is timed is the coder.
    std::vector<std::uint8_t> buffer(1 << 20);
    OutStream out(buffer, [](void*, std::span<const std::uint8_t>) { return true; }, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < 16; ++i) {
            set->encode_plane_lines(out, planes.data(), bpl, 4);
        }
        out.drain();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 16 * 4 * bpl);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<const CoderSet*> sets(coder_sets().begin(), coder_sets().end());
    sets.push_back(&reference::coders());
    for (const CoderSet* set : sets) {
        const std::string name = set->name;
        benchmark::RegisterBenchmark(("DecodeScanline/" + name).c_str(), decode, set);
        benchmark::RegisterBenchmark(("ConvertBlock/" + name).c_str(), block, set);
        benchmark::RegisterBenchmark(("EncodePlaneLines/" + name).c_str(), encode, set);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
