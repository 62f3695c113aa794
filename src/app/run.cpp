#include "app/run.h"

#include <optional>
#include <string>

#include "app/file_stream.h"
#include "app/messages.h"
#include "app/output.h"
#include "app/platform.h"
#include "app/session.h"
#include "convert/convert.h"
#include "pcx/zeroed_bytes.h"

namespace kolvex {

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
    platform::Output output;
    if (const std::optional<Failure> failure = open_run_output(output_path, input, output)) {
        return report(console, *failure, names);
    }

    // Only the third argument is looked at; later ones change nothing.
    const Palette palette = show_names_and_switch(console, names, argc > 3 ? argv[3] : nullptr);
    // Both buffers are had before the conversion starts, like every store
    // of the core: out of memory leaves the output empty, never half
    // written.
    ZeroedBytes in_buffer(kInputBuffer), out_buffer(kOutputBuffer);
    if (!in_buffer || !out_buffer) {
        output.keep(); // empty, as it was made or cut
        return finish(console, Outcome::out_of_memory, names);
    }
    FileInStream in(input, {in_buffer.data(), in_buffer.size()});
    FileOutStream out(output.file, {out_buffer.data(), out_buffer.size()});
    const Progress between_rows = {[](void*, std::uint32_t, std::uint32_t) { platform::check_for_break(); }, nullptr};
    Outcome outcome = convert_showing_progress(console, palette, in, out, between_rows);
    // A failed write or close takes the output back: no half image under a
    // header that promises a whole one. Anything else is kept as it is: the
    // image, an empty file for a refused input, the rows a cut input gave.
    if (outcome != Outcome::write_failed && output.file.close()) {
        output.keep();
    } else {
        output.take_back();
        outcome = Outcome::write_failed;
    }
    return finish(console, outcome, names);
}

} // namespace kolvex
