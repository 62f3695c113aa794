#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "app/charset.h"

namespace kolvex {

// Where the program's texts go. They are given in code page 437; in UTF-8
// they are shown as UTF-8 instead. File names are written as they were
// given, except that a terminal gets no control character from them: each
// byte below 0x20 or 0x7F (and in UTF-8 each of U+0080 to U+009F) is shown
// as "?", as ls does, so that a name cannot clear the screen or retitle the
// window. A text containing a carriage return or a line feed is shown at
// once, the rest at the latest when the console goes away.
class Console {
public:
    using Charset = kolvex::Charset;
    // Hands bytes to wherever they are shown; what it cannot show is lost,
    // and the exit code still tells.
    using Writer = std::function<void(std::span<const std::uint8_t>)>;

    // names_in_utf8: names arrive in UTF-8, and where the texts are shown
    // in code page 437 so are they (a character it lacks as "?").
    // on_terminal: what is shown goes to a terminal.
    Console(Charset charset, Writer writer, bool names_in_utf8 = false, bool on_terminal = false)
        : charset_(charset), writer_(std::move(writer)), names_in_utf8_(names_in_utf8), on_terminal_(on_terminal)
    {
        // Had once: showing a text (out of memory, say) needs no
        // allocation, and what waits never takes more.
        pending_.reserve(kRoom);
    }
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;
    ~Console() { flush(); }

    void text(std::string_view cp437);
    // A text that is to wait for the next one that is shown at once (a
    // progress line that says again what the reader already sees), or
    // until the room is full.
    void text_later(std::string_view cp437);
    void name(std::string_view bytes);
    void flush();

    // Whether the last byte shown or pending is a line feed (or nothing has
    // been shown at all).
    bool at_line_start() const { return last_ == '\n'; }

    // What waits to be shown is written out before it would pass this (a
    // single text longer than that, a very long name, still goes whole).
#if defined(KOLVEX_DOS)
    static constexpr std::size_t kRoom = 256; // one data segment for everything
#else
    static constexpr std::size_t kRoom = 4096;
#endif

private:
    // Writes out what waits, where `coming` more bytes would not fit.
    void make_room(std::size_t coming);
    void remember_last();

    Charset charset_;
    Writer writer_;
    bool names_in_utf8_;
    bool on_terminal_;
    std::string pending_;
    char last_ = '\n';
};

// Appends the UTF-8 form of a code page 437 text.
void append_cp437_as_utf8(std::string& out, std::string_view cp437);

// Appends the code page 437 form of a UTF-8 text; a character that code
// page 437 lacks (or a byte that is no UTF-8) becomes "?".
void append_utf8_as_cp437(std::string& out, std::string_view utf8);

} // namespace kolvex
