// Fuzz target for the scanline decoders alone: two input bytes choose the
// scanline's length, how much of it is stored, and a chunk size (a few
// bytes, many, or the whole stream at once, as the tool's 64 KiB buffer
// hands it to the vector loops); the rest is the packet stream. Every coder set's decoder, fed in chunks, must leave
// the stored bytes of every scanline and the stream position exactly as the
// byte-at-a-time rule does, and store nothing past them.
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "convert/coders.h"
#include "support/pcx_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kolvex;
    if (size < 2) {
        return 0;
    }
    const std::uint32_t bytes_per_line = 1 + data[0] % 97;
    const std::uint32_t total = bytes_per_line * (1 + (data[0] >> 7) * 2);
    const std::uint32_t keep = std::min(total, 1 + (data[1] >> 6) * bytes_per_line);
    const std::span<const std::uint8_t> stream(data + 2, size - 2);
    const unsigned pick = data[1] % 64;
    const std::size_t chunk = pick < 40 ? 1 + pick : pick < 56 ? std::size_t{64} << ((pick - 40) / 2) : stream.size() + 1;

    for (const CoderSet* set : coder_sets()) {
        MemoryInStream ref_in(stream);
        testing::ChunkedInStream fast_in(stream, chunk);
        std::vector<std::uint8_t> ref(total, 0x5A), fast(total, 0x5A);
        DecodeScratch scratch(keep), unused(0);
        for (;;) {
            const Transfer a = reference::decode_scanline(ref_in, ref.data(), total, total, unused);
            const Transfer b = set->decode_scanline(fast_in, fast.data(), total, keep, scratch);
            // The stream positions agree where every later scanline does.
            if (a != b || !std::equal(fast.begin(), fast.begin() + keep, ref.begin()) ||
                std::any_of(fast.begin() + keep, fast.end(), [](std::uint8_t x) { return x != 0x5A; })) {
                std::fprintf(stderr, "broken promise: the %s decoder decodes what the byte rule decodes\n", set->name);
                std::abort();
            }
            if (a == Transfer::ended) {
                break;
            }
        }
    }
    return 0;
}
