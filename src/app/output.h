// The output of a run, from the checks made before it is touched to the end
// of the conversion: what keeps a run from destroying what it should not,
// and from leaving half an image behind.
#pragma once

#include <optional>

#include "app/messages.h"
#include "app/platform.h"

namespace kolvex {

class RunOutput {
public:
    RunOutput() = default;
    RunOutput(const RunOutput&) = delete;
    RunOutput& operator=(const RunOutput&) = delete;
    ~RunOutput() { platform::forget_output(); }

    // The image is complete (or, for a refused input, stays empty as it
    // is): an interrupt from now on keeps it.
    void complete() { platform::disarm_output(); }
    // Takes back what the run did to it: for a write or a close that failed.
    void discard() { platform::discard_output(); }

    platform::File file;
};

// Opens the output for a run, or says why not. It is not the input itself
// and not another PCX image (looked at before it is opened, and again once
// it is locked against a second run); from the lock on, a file this run
// created is taken back should the run end before it is complete, and an
// existing one from the moment it is truncated.
std::optional<Failure> open_run_output(const char* path, const platform::File& input, RunOutput& output);

} // namespace kolvex
