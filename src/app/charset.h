// The two ways the program's texts are shown: as the code page 437 bytes
// they are written in, or as UTF-8. The console and the platform (which
// knows what a terminal takes) both speak of it.
#pragma once

#include <cstdint>

namespace kolvex {

enum class Charset : std::uint8_t { cp437, utf8 };

} // namespace kolvex
