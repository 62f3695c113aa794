/*
 * Prints the names and the switch's effect while settling the palette, then converts with that
 * palette, so the texts come before the progress line.
 */
#include "app/session.h"

#include "app/brightness.h"

namespace kolvex {

Palette show_names_and_switch(Console& console, const FileNames& names, const char* switch_argument)
{
    show_names(console, names);
    Palette palette = initial_grey_palette();
    // Without a switch the initial grey palette is returned unchanged and no brightness text
    // appears.
    if (switch_argument != nullptr) {
        const BrightnessSwitch s = parse_brightness_switch(switch_argument);
        console.text(brightness_text(s));
        apply_brightness_switch(palette, s);
    }
    return palette;
}

Outcome convert_showing_progress(Console& console, const Palette& palette, InStream& input, OutStream& output,
                                 Progress after_each_row)
{
    // Declared outside the lambda so that one value lasts through all rows.
    int shown = -1;
    auto progress = [&console, &shown, after_each_row](std::uint32_t row, std::uint32_t last_row) {
        show_progress(console, row, last_row, shown);
        // A default Progress has no callback, so callers wanting only the line pass nothing.
        if (after_each_row.report != nullptr) {
            after_each_row.report(after_each_row.context, row, last_row);
        }
    };
    return convert_image(input, output, palette, progress_to(progress));
}

} // namespace kolvex
