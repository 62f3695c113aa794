#pragma once

#include <array>
#include <cstdint>

namespace kolvex {

inline constexpr std::size_t kGreyLevels = 16;

// 16 RGB triplets; entry i is the colour of grey level i.
using Palette = std::array<std::uint8_t, 3 * kGreyLevels>;

// The grey ramp every output image starts from. It is deliberately not the
// even i * 0x11 ramp: these are the greys the tool has always written.
inline constexpr std::array<std::uint8_t, kGreyLevels> kGreyRamp = {
    0x00, 0x10, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72,
    0x82, 0x91, 0xA1, 0xB0, 0xC0, 0xD0, 0xE6, 0xFF,
};

constexpr Palette initial_grey_palette()
{
    Palette p{};
    for (std::size_t i = 0; i < kGreyLevels; ++i) {
        p[3 * i] = p[3 * i + 1] = p[3 * i + 2] = kGreyRamp[i];
    }
    return p;
}

} // namespace kolvex
