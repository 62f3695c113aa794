// What each platform file gives the output value (output_value.cpp): the
// guard behind it, whose state for the signal or console handler only that
// file sees. Not for the program: it speaks to platform::Output alone.
#pragma once

#include "app/platform.h"

namespace kolvex::platform::guard {

// Arms the guard for the open output (a regular file) before its image
// starts: should the run end, or the value be dropped, the file is cut back
// (standard output to its length now, a file of its own to nothing) and a
// file of its own loses its name. False when the guard cannot be had.
bool arm(const File& output, const char* path, bool standard_stream);

// The guard's end, once the run's own handles of the output are closed:
// taking back first where asked; else the output is kept as it is.
void end(bool taking_back);

// The first `count` bytes of the locked regular file into `bytes` (see
// Output::head): renamed when the path names another file by now, failed
// when it cannot be read.
Opening read_locked(const File& output, const char* path, std::size_t count, std::vector<std::uint8_t>& bytes);

// Cuts the file to nothing for the new image.
bool cut(const File& output);

// The image is whole, or the output stays as it is, though no guard was
// armed: an interrupt from now on lets the run end as it will say.
void kept();

} // namespace kolvex::platform::guard
