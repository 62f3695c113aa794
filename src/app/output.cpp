#include "app/output.h"

#include "convert/plan.h"
#include "pcx/pcx_header.h"

namespace kolvex {
namespace {

// Whether what the path names now may be replaced. Standard output was
// opened by the shell, which has already decided what becomes of the file
// there: no rule about images applies to it. A head that cannot be read
// cannot be judged, and the file is kept.
std::optional<Failure> judge_by_name(const char* path)
{
    if (platform::standard_stream_named(path) != 0) {
        return std::nullopt;
    }
    const std::optional<std::vector<std::uint8_t>> head = platform::read_head(path, kHeaderSize);
    if (!head) {
        return Failure::output_open;
    }
    if (!may_replace_output(*head)) {
        return Failure::other_pcx;
    }
    return std::nullopt;
}

// A second run on the same output waits at the lock until the first has
// finished; should the path name another file by then (the first run's
// result replaced it, or it was swapped), that one is opened instead.
constexpr int kOpenings = 100;

} // namespace

std::optional<Failure> open_run_output(const char* path, const platform::File& input, platform::Output& output)
{
    // A wildcard in the output's name: refused before any call could read
    // it as a pattern (kolvex in.pcx *.pcx on DOS, where no shell expands it).
    if (!platform::may_create(path)) {
        return Failure::output_open;
    }
    // Creating or truncating the input under another name would destroy
    // the very image about to be read.
    if (platform::names_file(path, input)) {
        return Failure::same_file;
    }
    if (const std::optional<Failure> refused = judge_by_name(path)) {
        return refused;
    }
    for (int opening = 0; opening < kOpenings; ++opening) {
        // Open and lock.
        const platform::Step opened = output.open(path);
        if (opened == platform::Step::name_changed) {
            continue;
        }
        if (opened == platform::Step::failed) {
            return Failure::output_open;
        }
        if (output.file().same_file(input)) { // it appeared in between
            output.roll_back();
            return Failure::same_file;
        }
        // Judge again, on the locked file: another run may have put an image there since.
        if (!output.is_standard_stream()) {
            std::vector<std::uint8_t> head;
            const platform::Step read = output.read_locked(kHeaderSize, head);
            if (read != platform::Step::done) {
                output.roll_back(); // a file this run created goes; one that was there is only let go
                if (read == platform::Step::name_changed) {
                    continue;
                }
                return Failure::output_open;
            }
            if (!may_replace_output(head)) {
                output.commit(); // someone else's image: kept, even in a file this run created
                return Failure::other_pcx;
            }
        }
        // Start the image: from here a failure or a signal rolls it back.
        if (!output.start()) {
            return Failure::output_open;
        }
        return std::nullopt;
    }
    output.roll_back();
    return Failure::output_open;
}

} // namespace kolvex
