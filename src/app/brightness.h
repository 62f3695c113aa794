#pragma once

#include <cstdint>
#include <string_view>

#include "pcx/palette.h"

namespace kolvex {

enum class Direction : std::uint8_t { none, brighter, darker };

struct BrightnessSwitch {
    Direction direction = Direction::none;
    std::uint16_t factor = 0;
};

// Reads a switch such as "/H:12" or "/d:3": the letter after the slash picks
// the direction (any other letter, or no slash, picks none), the character
// after the letter is skipped, and the rest is read as a signed decimal
// number modulo 65536 (leading white space, one sign, digits up to the first
// non-digit; no digits give 0).
BrightnessSwitch parse_brightness_switch(std::string_view argument);

// Applies the switch to the palette.
void apply_brightness_switch(Palette& palette, const BrightnessSwitch& s);

// Adds delta to all three components of entries 1 to 14, clamped to 0..255;
// black and white stay as they are.
void adjust_grey_palette(Palette& palette, int delta);

} // namespace kolvex
