// The output of a run, from the checks made before it is touched to the
// moment it is open for the image: what keeps a run from destroying what it
// should not.
#pragma once

#include <optional>

#include "app/messages.h"
#include "app/platform.h"

namespace kolvex {

// Opens the output for a run, or says why not. It is not the input itself
// and not another PCX image (looked at before it is opened, and again once
// it is locked against a second run); its image is then started (see
// platform::Output): the caller ends it with commit() or roll_back(), or
// by dropping it.
std::optional<Failure> open_run_output(const char* path, const platform::File& input, platform::Output& output);

} // namespace kolvex
