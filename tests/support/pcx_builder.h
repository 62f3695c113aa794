// Helpers for building small PCX inputs in tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <algorithm>
#include <span>

#include "pcx/pcx_header.h"
#include "pcx/stream.h"
#include "support/memory_out_stream.h"

namespace kolvex::testing {

using Bytes = std::vector<std::uint8_t>;

inline PcxHeader mono_header(unsigned width, unsigned height, unsigned bytes_per_line, unsigned planes = 1)
{
    PcxHeader h;
    h.Manufacturer = kPcxManufacturer;
    h.Version = 5;
    h.Encoding = 1;
    h.BitsPerPixel = 1;
    h.Xmax = static_cast<std::uint16_t>(width - 1);
    h.Ymax = static_cast<std::uint16_t>(height - 1);
    h.NPlanes = static_cast<std::uint8_t>(planes);
    h.BytesPerLine = static_cast<std::uint16_t>(bytes_per_line);
    return h;
}

inline Bytes header_bytes(const PcxHeader& h)
{
    const HeaderBytes b = serialize_header(h);
    return {b.begin(), b.end()};
}

// Every data byte as a run pair of one: a coding no encoder would choose,
// so the decoder is seen to read the packets and not assume a layout.
inline Bytes as_pairs(const Bytes& data)
{
    Bytes out;
    for (const std::uint8_t b : data) {
        out.push_back(0xC1);
        out.push_back(b);
    }
    return out;
}

inline Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Hands out its bytes a few at a time, so that every buffer boundary a
// decoder has to cross is exercised.
class ChunkedInStream final : public InStream {
public:
    ChunkedInStream(std::span<const std::uint8_t> bytes, std::size_t chunk)
        : InStream(&give, this), bytes_(bytes), chunk_(chunk)
    {
    }

private:
    static bool give(void* self, InStream& stream)
    {
        auto& s = *static_cast<ChunkedInStream*>(self);
        if (s.at_ >= s.bytes_.size()) {
            return false;
        }
        const std::size_t n = std::min(s.chunk_, s.bytes_.size() - s.at_);
        stream.cur = s.bytes_.data() + s.at_;
        stream.end = stream.cur + n;
        s.at_ += n;
        return true;
    }

    std::span<const std::uint8_t> bytes_;
    std::size_t chunk_;
    std::size_t at_ = 0;
};

} // namespace kolvex::testing
