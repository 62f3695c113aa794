#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/platform.h"

namespace kolvex {

// Where the program's texts go. They are given in code page 437; in UTF-8
// they are shown as UTF-8 instead. File names are always written as they
// were given. A text containing a carriage return or a line feed is shown
// at once, the rest at the latest when the console goes away.
class Console {
public:
    using Charset = platform::Charset;
    // Hands bytes to wherever they are shown; what it cannot show is lost,
    // and the exit code still tells.
    using Writer = std::function<void(std::span<const std::uint8_t>)>;

    Console(Charset charset, Writer writer)
        : charset_(charset), writer_(std::move(writer))
    {
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console() { flush(); }

    void text(std::string_view cp437);
    void name(std::string_view bytes);
    void flush();

private:
    Charset charset_;
    Writer writer_;
    std::string pending_;
};

// Appends the UTF-8 form of a code page 437 text.
void append_cp437_as_utf8(std::string& out, std::string_view cp437);

} // namespace kolvex
