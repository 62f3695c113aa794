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
namespace {

// The session's streams over the two open files. Both buffers are allocated
// before the conversion starts, like every store of the core: out of
// memory leaves the output empty, never half written.
class FileSession {
public:
    FileSession(platform::File& input, platform::Output& output)
        : output_(output), in_buffer_(kInputBuffer), out_buffer_(kOutputBuffer),
          in_(input, {in_buffer_.data(), in_buffer_.size()}), out_(output.file(), {out_buffer_.data(), out_buffer_.size()})
    {
    }
    bool ready() const { return in_buffer_ && out_buffer_; }
    InStream& input() { return in_; }
    OutStream& output() { return out_; }

    // A failed read, write or close rolls the output back: no half image
    // under a header that promises a whole one. Anything else is kept as it
    // is: the image, an empty file for a refused input or for no memory, the
    // rows a cut input gave.
    Outcome settle(Outcome outcome)
    {
        if (outcome != Outcome::read_failed && outcome != Outcome::write_failed && output_.file().close()) {
            output_.commit();
            return outcome;
        }
        output_.roll_back();
        return outcome == Outcome::read_failed ? outcome : Outcome::write_failed;
    }

private:
    platform::Output& output_;
    ZeroedBytes in_buffer_, out_buffer_;
    FileInStream in_;
    FileOutStream out_;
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
    platform::Output output;
    if (const std::optional<Failure> failure = open_run_output(output_path, input, output)) {
        return report(console, *failure, names);
    }

    FileSession session(input, output);
    const Progress between_rows = {[](void*, std::uint32_t, std::uint32_t) { platform::check_for_break(); }, nullptr};
    // Only the third argument is looked at; later ones change nothing.
    return run_session(console, names, argc > 3 ? argv[3] : nullptr, session, between_rows);
}

} // namespace kolvex
