/*
 * Runs a table of command-line arguments through the brightness switch: each is parsed, its German
 * message compared, and its shift applied to a grey palette whose bytes are then checked. Expected
 * greys come either from the ramp moved by a clamped delta or from literal bytes, which would also
 * expose a change in the ramp itself.
 */
#include <gtest/gtest.h>

#include <array>

#include "app/brightness.h"
#include "app/messages.h"

namespace kolvex {
namespace {

using Entries = std::array<int, 14>; // entries 1 to 14

// Element i stands for palette entry i + 1, hence the offset into the ramp. A delta of 255 or -255
// drives all fourteen greys to 255 or 0.
Entries shifted(int delta)
{
    Entries e{};
    for (std::size_t i = 0; i < e.size(); ++i) {
        e[i] = std::clamp(kGreyRamp[i + 1] + delta, 0, 255);
    }
    return e;
}

struct Case {
    const char* argument;
    const char* message; // empty: none
    Entries entries;
};

TEST(BrightnessSwitch, TextInMessageAndPaletteOut)
{
    const Entries unchanged = shifted(0);
    // Amounts wrap at 16 bits before they are shown and applied: 99999 - 65536 = 34463, and -5
    // becomes 65531, so "/H:-5" brightens to full white.
    const Case cases[] = {
        {"/h:5", "Bild wird um 5 Grad heller\n", shifted(5)},
        {"/D:3", "Bild wird um 3 Grad dunkler\n", shifted(-3)},
        {"/H:16", "Bild wird um 16 Grad heller\n",
         {0x20, 0x32, 0x42, 0x52, 0x62, 0x72, 0x82, 0x92, 0xA1, 0xB1, 0xC0, 0xD0, 0xE0, 0xF6}},
        {"/X:5", "", unchanged},
        {"5", "", unchanged},
        {"/", "", unchanged},
        {"", "", unchanged},
        {"/H:12abc", "Bild wird um 12 Grad heller\n", shifted(12)},
        {"/H:", "Bild wird um 0 Grad heller\n", unchanged},
        {"/H=7", "Bild wird um 7 Grad heller\n", shifted(7)},
        {"/Hx7", "Bild wird um 7 Grad heller\n", shifted(7)},
        {"/H", "Bild wird um 0 Grad heller\n", unchanged},
        {"/d", "Bild wird um 0 Grad dunkler\n", unchanged},
        {"/H: \t+7", "Bild wird um 7 Grad heller\n", shifted(7)},
        {"/D:99999", "Bild wird um 34463 Grad dunkler\n", shifted(-255)},
        {"/H:123456789012345678901", "Bild wird um 27701 Grad heller\n", shifted(255)},
        // Past the ends the greys saturate instead of wrapping round.
        {"/H:30", "Bild wird um 30 Grad heller\n",
         {0x2E, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0, 0xAF, 0xBF, 0xCE, 0xDE, 0xEE, 0xFF}},
        {"/D:20", "Bild wird um 20 Grad dunkler\n",
         {0x00, 0x0E, 0x1E, 0x2E, 0x3E, 0x4E, 0x5E, 0x6E, 0x7D, 0x8D, 0x9C, 0xAC, 0xBC, 0xD2}},
        {"/H:-5", "Bild wird um 65531 Grad heller\n", shifted(255)},
        {"/D:-1", "Bild wird um 65535 Grad dunkler\n", shifted(-255)},
    };
    for (const auto& c : cases) {
        const BrightnessSwitch s = parse_brightness_switch(c.argument);
        EXPECT_EQ(brightness_text(s), c.message) << c.argument;
        // A fresh palette for each case keeps the shifts from adding up.
        Palette p = initial_grey_palette();
        apply_brightness_switch(p, s);
        for (std::size_t i = 0; i < 14; ++i) {
            for (std::size_t k = 0; k < 3; ++k) {
                // Three equal bytes per entry make a grey; a mismatch here ends the whole test, so
                // later cases go unchecked.
                ASSERT_EQ(p[3 * (i + 1) + k], c.entries[i]) << c.argument << " entry " << i + 1;
            }
        }
        // Entries 0 and 15 (bytes 0 to 2 and 45 to 47) must stay black and white whatever the
        // shift.
        for (const std::size_t i : {0, 1, 2}) {
            EXPECT_EQ(p[i], 0x00) << c.argument;
            EXPECT_EQ(p[45 + i], 0xFF) << c.argument;
        }
    }
}

} // namespace
} // namespace kolvex
