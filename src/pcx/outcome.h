// The core's one result: how a conversion ended, or why its header was
// refused. Failures are values here; the program turns them into messages
// and exit codes.
#pragma once

#include <cstdint>

namespace kolvex {

enum class Outcome : std::uint8_t {
    converted,        // every row written, every declared scanline read
    not_monochrome,   // not a PCX image, or more than one bit per pixel; nothing written
    damaged_header,   // monochrome, but the header describes no image; nothing written
    input_incomplete, // the image data ended early; every row is still written
    read_failed,      // the input could not be read; the conversion stopped there
    write_failed,     // the output refused bytes; the conversion stopped there
    out_of_memory,    // the stores could not be allocated, or the output's buffer is too small; nothing written
};

} // namespace kolvex
