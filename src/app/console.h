#pragma once

#include <string>
#include <string_view>

#include "convert/console_sink.h"

namespace kolvex {

// Standard output. The program's texts are code page 437; on a UTF-8
// terminal they are shown in UTF-8 instead. File names are always written
// as they were given.
class Console final : public ConsoleSink {
public:
    enum class Charset : unsigned char { cp437, utf8 };

    Console(int fd, Charset charset)
        : fd_(fd), charset_(charset)
    {
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console() override { flush(); }

    void text(std::string_view cp437) override;
    void name(std::string_view bytes);
    void flush();

    // UTF-8 when the descriptor is a terminal and the locale's character
    // set is UTF-8; code page 437 everywhere else.
    static Charset charset_for(int fd);

private:
    int fd_;
    Charset charset_;
    std::string pending_;
};

// Appends the UTF-8 form of a code page 437 text.
void append_cp437_as_utf8(std::string& out, std::string_view cp437);

} // namespace kolvex
