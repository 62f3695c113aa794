#include "app/run.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/brightness.h"
#include "app/file_stream.h"
#include "app/messages.h"
#include "app/platform.h"
#include "convert/convert.h"
#include "convert/plan.h"
#include "pcx/pcx_header.h"
#include "pcx/zeroed_bytes.h"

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

// Whether a file that starts so is a PCX image that is not one of this
// tool's own results: with a wildcard (kolvex *.pcx) the shell may hand a
// dithered scan over as the output, and that is not to be replaced.
bool other_pcx_image(const std::vector<std::uint8_t>& head)
{
    if (head.empty() || head[0] != kPcxManufacturer) {
        return false; // nothing there, or no PCX image: replaced as before
    }
    HeaderBytes bytes{};
    std::copy(head.begin(), head.end(), bytes.begin());
    return !is_own_result(parse_header(bytes));
}

// Opens and locks the output. A second run on the same output waits here
// until the first has finished; should the path name another file by then
// (the first run's result replaced it, say), that one is opened instead.
std::optional<Failure> open_locked_output(const char* path, const platform::File& input, platform::File& output)
{
    for (int tries = 0; tries < 100; ++tries) {
        output = platform::open_output(path);
        if (!output.is_open()) {
            return Failure::output_open;
        }
        if (output.same_file(input)) { // it appeared in between
            return Failure::same_file;
        }
        if (!output.lock()) {
            return Failure::output_open;
        }
        if (platform::names_file(path, output)) {
            return std::nullopt;
        }
    }
    return Failure::output_open;
}

// Ends the guard of the output however the run ends, before the output's
// descriptor is closed.
class Guarded {
public:
    Guarded(const char* path, const platform::File& output) { platform::guard_output(path, output); }
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;
    ~Guarded() { platform::release_output(); }
};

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
    if (other_pcx_image(platform::read_head(output_path, kHeaderSize))) {
        return report(console, Failure::other_pcx, names);
    }
    platform::File output;
    if (const std::optional<Failure> failure = open_locked_output(output_path, input, output)) {
        return report(console, *failure, names);
    }
    // Again under the lock: another run may have put an image there since.
    if (other_pcx_image(platform::read_head_locked(output_path, output, kHeaderSize))) {
        return report(console, Failure::other_pcx, names);
    }
    // From here until the output is complete, an interrupt leaves no half image.
    const Guarded guarded(output_path, output);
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

    // Both buffers are had before the conversion starts, like every store
    // of the core: out of memory leaves the output empty, never half
    // written.
    ZeroedBytes in_buffer(kFileBuffer), out_buffer(kFileBuffer);
    if (!in_buffer || !out_buffer) {
        return finish(console, Outcome::out_of_memory, names);
    }
    FileInStream in(input, {in_buffer.data(), in_buffer.size()});
    FileOutStream out(output, {out_buffer.data(), out_buffer.size()});
    int shown = -1;
    auto progress = [&console, &shown](std::uint32_t row, std::uint32_t last_row) {
        show_progress(console, row, last_row, shown);
    };
    Outcome outcome = convert_image(in, out, palette, progress_to(progress));
    platform::release_output(); // complete: an interrupt from now on keeps it
    if (!output.close()) {
        outcome = Outcome::write_failed;
    }
    return finish(console, outcome, names);
}

} // namespace kolvex
