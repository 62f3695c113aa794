#include "app/run.h"

#include <string>

#include "app/brightness.h"
#include "app/file_stream.h"
#include "app/messages.h"
#include "app/platform.h"
#include "convert/convert.h"

namespace kolvex {
namespace {

// Names are shown upper-cased (a to z only), but the files are opened under
// the names as typed: the file system may well tell case apart.
std::string shown_name(const char* name)
{
    std::string s(name);
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

} // namespace

int run(int argc, const char* const* argv, Console& console)
{
    console.text(texts::banner);
    if (argc < 3) {
        return report(console, Failure::usage, {});
    }
    const char* const input_path = argv[1];
    const char* const output_path = argv[2];
    const std::string input_name = shown_name(input_path);
    const std::string output_name = shown_name(output_path);
    const FileNames names{input_name, output_name};

    platform::File input = platform::open_input(input_path);
    if (!input.is_open()) {
        return report(console, Failure::input_open, names);
    }
    // The output must not be the input under another name: creating it
    // would truncate the very image about to be read.
    if (platform::names_file(output_path, input)) {
        return report(console, Failure::same_file, names);
    }
    platform::File output = platform::open_output(output_path);
    if (!output.is_open()) {
        return report(console, Failure::output_open, names);
    }
    if (output.same_file(input)) { // it appeared in between
        return report(console, Failure::same_file, names);
    }
    if (!output.truncate()) {
        return report(console, Failure::output_open, names);
    }

    show_names(console, names);
    Palette palette = initial_grey_palette();
    if (argc > 3) {
        // Only the third argument is looked at; later ones change nothing.
        const BrightnessSwitch s = parse_brightness_switch(argv[3]);
        console.text(brightness_text(s));
        apply_brightness_switch(palette, s);
    }

    FileInStream in(input);
    FileOutStream out(output);
    Outcome outcome = convert_image(in, out, palette, [&console](std::uint32_t row, std::uint32_t last_row) {
        show_progress(console, row, last_row);
    });
    if (!output.close()) {
        outcome = Outcome::write_failed;
    }
    return finish(console, outcome, names);
}

} // namespace kolvex
