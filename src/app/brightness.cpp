/*
 * Turns a command-line word into a direction and a 16-bit factor, and shifts a palette's greys by
 * them. parse_brightness_switch settles the direction and leaves the number to read_factor;
 * apply_brightness_switch gives the factor its sign and passes it to adjust_grey_palette, which
 * changes the palette in place.
 */
#include "app/brightness.h"

#include <algorithm>

namespace kolvex {
namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::uint16_t read_factor(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && is_space(s[i])) {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    std::uint32_t value = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) {
        // Reduced at each digit, so any number of digits fits: 65537 ends as 1.
        value = (value * 10 + static_cast<std::uint32_t>(s[i] - '0')) & 0xFFFFU;
    }
    // A minus wraps round: -3 becomes 65533, which as a brightening clamps entries 1 to 14 to 255.
    return static_cast<std::uint16_t>(negative ? (0x10000U - value) & 0xFFFFU : value);
}

} // namespace

BrightnessSwitch parse_brightness_switch(std::string_view argument)
{
    if (argument.size() < 2 || argument[0] != '/') {
        return {};
    }
    const char letter = upper(argument[1]);
    if (letter != 'H' && letter != 'D') {
        return {};
    }
    // substr would throw on a two-character word such as "/H".
    const std::string_view number = argument.size() > 3 ? argument.substr(3) : std::string_view{};
    return {letter == 'H' ? Direction::brighter : Direction::darker, read_factor(number)};
}

void apply_brightness_switch(Palette& palette, const BrightnessSwitch& s)
{
    if (s.direction != Direction::none) {
        adjust_grey_palette(palette, s.direction == Direction::brighter ? s.factor : -s.factor);
    }
}

void adjust_grey_palette(Palette& palette, int delta)
{
    for (std::size_t entry = 1; entry + 1 < kGreyLevels; ++entry) {
        for (std::size_t i = 3 * entry; i < 3 * entry + 3; ++i) {
            palette.at(i) = static_cast<std::uint8_t>(std::clamp(palette.at(i) + delta, 0, 255));
        }
    }
}

} // namespace kolvex
