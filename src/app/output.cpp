#include "app/output.h"

#include "convert/plan.h"
#include "pcx/pcx_header.h"

namespace kolvex {

std::optional<Failure> open_run_output(const char* path, const platform::File& input, RunOutput& output)
{
    // Creating or truncating the input under another name would destroy
    // the very image about to be read.
    if (platform::names_file(path, input)) {
        return Failure::same_file;
    }
    if (!may_replace_output(platform::read_head(path, kHeaderSize))) {
        return Failure::other_pcx;
    }
    // A second run on the same output waits at the lock until the first has
    // finished; should the path name another file by then (the first run's
    // result replaced it, or it was swapped), that one is opened instead.
    for (int tries = 0; tries < 100; ++tries) {
        platform::OutputOpening how;
        output.file = platform::open_output(path, how);
        if (!output.file.is_open()) {
            return Failure::output_open;
        }
        if (output.file.same_file(input)) { // it appeared in between
            return Failure::same_file;
        }
        const bool locked = output.file.lock();
        if (how.created) {
            // Made by this run: however it ends before the image is
            // complete, the file goes again.
            platform::guard_output(path, output.file, how);
        }
        if (!locked) {
            output.discard();
            return Failure::output_open;
        }
        const std::optional<std::vector<std::uint8_t>> head =
            platform::names_file(path, output.file) ? platform::read_head_locked(path, output.file, kHeaderSize)
                                                    : std::nullopt;
        if (!head) {
            output.discard();
            continue;
        }
        // Again under the lock: another run may have put an image there since.
        if (!may_replace_output(*head)) {
            platform::forget_output(); // someone else's image: kept, even in a file this run made
            return Failure::other_pcx;
        }
        if (!how.created) {
            platform::guard_output(path, output.file, how);
        }
        if (!how.standard_output && !output.file.truncate()) {
            output.discard();
            return Failure::output_open;
        }
        return std::nullopt;
    }
    return Failure::output_open;
}

} // namespace kolvex
