#include "app/output.h"

#include "convert/plan.h"
#include "pcx/pcx_header.h"

namespace kolvex {
namespace {

// Standard output was opened by the shell, which has already decided what
// becomes of the file there: no rule about images applies to it.
bool may_replace(const char* path)
{
    return platform::standard_stream_named(path) != 0 ||
           may_replace_output(platform::read_head(path, kHeaderSize));
}

} // namespace

std::optional<Failure> open_run_output(const char* path, const platform::File& input, platform::Output& output)
{
    // Creating or truncating the input under another name would destroy
    // the very image about to be read.
    if (platform::names_file(path, input)) {
        return Failure::same_file;
    }
    if (!may_replace(path)) {
        return Failure::other_pcx;
    }
    // A second run on the same output waits at the lock until the first has
    // finished; should the path name another file by then (the first run's
    // result replaced it, or it was swapped), that one is opened instead.
    for (int tries = 0; tries < 100; ++tries) {
        switch (platform::open_output(path, output)) {
        case platform::Opening::failed:
            return Failure::output_open;
        case platform::Opening::renamed:
            continue;
        case platform::Opening::opened:
            break;
        }
        if (output.file.same_file(input)) { // it appeared in between
            output.take_back();
            return Failure::same_file;
        }
        if (!output.is_standard_stream()) {
            // Again under the lock: another run may have put an image there since.
            std::vector<std::uint8_t> head;
            const platform::Opening judged = output.head(path, kHeaderSize, head);
            if (judged != platform::Opening::opened) {
                output.take_back(); // a file this run made goes; one that was there is only let go
                if (judged == platform::Opening::renamed) {
                    continue;
                }
                return Failure::output_open;
            }
            if (!may_replace_output(head)) {
                output.keep(); // someone else's image: kept, even in a file this run made
                return Failure::other_pcx;
            }
        }
        if (!output.replace()) {
            output.take_back();
            return Failure::output_open;
        }
        return std::nullopt;
    }
    output.take_back();
    return Failure::output_open;
}

} // namespace kolvex
