#pragma once

#include <string_view>

namespace kolvex {

// Where the program's own texts go; they are given in code page 437 and the
// sink decides how to show them. A sink shows a text containing a carriage
// return or a line feed at once.
class ConsoleSink {
public:
    virtual ~ConsoleSink() = default;
    virtual void text(std::string_view cp437) = 0;
};

} // namespace kolvex
