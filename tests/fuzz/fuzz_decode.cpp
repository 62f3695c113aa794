// Fuzz target for the scanline decoder alone: two input bytes choose the
// scanline's geometry and a chunk size, the rest is the packet stream. The
// fast decoder, fed in chunks, must leave every scanline and the stream
// position exactly as the byte-at-a-time rule does.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "pcx/rle.h"
#include "support/pcx_builder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kolvex;
    if (size < 2) {
        return 0;
    }
    PcxHeader h;
    h.BytesPerLine = static_cast<std::uint16_t>(1 + data[0] % 97);
    h.NPlanes = static_cast<std::uint8_t>(1 + (data[0] >> 7) * 2);
    const std::size_t chunk = 1 + data[1] % 64;
    const std::span<const std::uint8_t> stream(data + 2, size - 2);

    MemoryInStream ref_in(stream);
    testing::ChunkedInStream fast_in(stream, chunk);
    std::vector<std::uint8_t> ref(scanline_bytes(h), 0x5A), fast(scanline_bytes(h), 0x5A);
    std::vector<std::uint8_t> scratch(decode_scratch_bytes(h));
    for (;;) {
        const Transfer a = reference::decode_scanline(h, ref_in, ref.data());
        const Transfer b = decode_scanline(h, fast_in, fast.data(), scratch.data());
        if (a != b || ref != fast) {
            std::fprintf(stderr, "broken promise: the fast decoder decodes what the byte rule decodes\n");
            std::abort();
        }
        if (a == Transfer::ended) {
            return 0;
        }
    }
}
