#include <gtest/gtest.h>

#include "app/console.h"
#include "app/messages.h"

namespace kolvex {
namespace {

TEST(Console, ShowsCodePage437AsUtf8)
{
    struct Case {
        std::string_view cp437;
        std::string_view utf8;
    };
    const Case cases[] = {
        {texts::banner, "\n\u2591\u2592\u2593 Kolvex V1.00 \u2593\u2592\u2591\n"},
        {"r\x81" "ckg\x84" "ngig", "r\u00fcckg\u00e4ngig"},
        {"k\x94nnen", "k\u00f6nnen"},
        {"plain ASCII\r\n", "plain ASCII\r\n"},
        {"\xE1\xFF", "\u00df\u00a0"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_cp437_as_utf8(out, c.cp437);
        EXPECT_EQ(out, c.utf8);
    }
}

TEST(Console, ShowsUtf8NamesInCodePage437)
{
    // Where names arrive in UTF-8 (Windows) and the texts go out in code
    // page 437 (a file or a pipe), a name follows them; a character code
    // page 437 lacks, or a byte that is no UTF-8, becomes "?".
    struct Case {
        std::string_view utf8;
        std::string_view cp437;
    };
    const Case cases[] = {
        {"GR\xC3\x9C" "N.PCX", "GR\x9AN.PCX"},
        {"\xC3\xBC\xC3\xA4\xC3\xB6\xC3\x9F", "\x81\x84\x94\xE1"},
        {"\xE2\x96\x91\xE2\x96\x92", "\xB0\xB1"}, // shading, three bytes each
        {"\xCE\xBB.pcx", "?.pcx"},                    // no lambda in code page 437
        {"\xF0\x9F\x98\x80", "?"},                   // four bytes, nothing to show
        {"a\x80" "b\xC3", "a?b?"},                    // a stray continuation, a cut character
    };
    for (const auto& c : cases) {
        std::string out;
        append_utf8_as_cp437(out, c.utf8);
        EXPECT_EQ(out, c.cp437) << c.utf8;
        std::string back;
        append_cp437_as_utf8(back, out);
        if (out.find('?') == std::string::npos) {
            EXPECT_EQ(back, c.utf8) << "and back";
        }
    }
}

// A console whose shown bytes the test reads back.
struct Shown {
    std::string bytes;
    std::string take() { return std::exchange(bytes, {}); }
};

Console::Writer into(Shown& shown)
{
    return [&shown](std::span<const std::uint8_t> b) { shown.bytes.append(b.begin(), b.end()); };
}

TEST(Console, ShowsATextAtEveryLineEndAndNamesAsGiven)
{
    Shown shown;
    {
        Console c(Console::Charset::utf8, into(shown));
        c.text("\nKann \"");
        EXPECT_EQ(shown.take(), "\nKann \"");
        c.name("D\xC3\x9C\x81.PCX"); // bytes of the name pass untouched
        c.text("\" nicht \x94");
        EXPECT_EQ(shown.take(), "") << "no line end yet";
        c.text("\r 50%");
        EXPECT_EQ(shown.take(), "D\xC3\x9C\x81.PCX\" nicht \u00f6\r 50%");
        c.text("tail");
    }
    EXPECT_EQ(shown.take(), "tail") << "the rest is shown at the end";

    {
        Console c(Console::Charset::cp437, into(shown));
        c.text(texts::banner);
    }
    EXPECT_EQ(shown.take(), "\n\xB0\xB1\xB2 Kolvex V1.00 \xB2\xB1\xB0\n") << "code page 437 as it is";

    {
        Console c(Console::Charset::cp437, into(shown), true);
        c.text("\" nicht \x94");
        c.name("GR\xC3\x9C" "N");
    }
    EXPECT_EQ(shown.take(), "\" nicht \x94GR\x9AN") << "UTF-8 names in code page 437";
    {
        Console c(Console::Charset::utf8, into(shown), true);
        c.text("\x94");
        c.name("GR\xC3\x9C" "N");
    }
    EXPECT_EQ(shown.take(), "\xC3\xB6GR\xC3\x9C" "N") << "and on a console, UTF-8 throughout";
}

TEST(Console, WhatWaitsNeverPassesItsRoom)
{
    // Progress lines that repeat their percentage wait for the next one
    // that changes; thousands of them (rows per percent of a tall image)
    // are written out as the room fills, the same bytes in the same order.
    std::vector<std::size_t> writes;
    std::string all;
    std::string expected;
    {
        Console c(Console::Charset::cp437, [&](std::span<const std::uint8_t> b) {
            writes.push_back(b.size());
            all.append(b.begin(), b.end());
        });
        for (int i = 0; i < 3000; ++i) {
            c.text_later("\r  7% konvertiert");
            expected += "\r  7% konvertiert";
        }
        c.text("\r  8% konvertiert");
        expected += "\r  8% konvertiert";
    }
    EXPECT_EQ(all, expected);
    for (const std::size_t n : writes) {
        EXPECT_LE(n, Console::kRoom);
    }
}

TEST(Console, ATerminalGetsNoControlCharacterFromAName)
{
    // On a terminal a name's control characters are shown as "?": C0 and
    // DEL always, the C1 controls where the terminal takes UTF-8 (there
    // they are two bytes, C2 80 to C2 9F). Elsewhere the bytes stay.
    struct Case {
        Console::Charset charset;
        bool terminal;
        std::string_view name;
        std::string_view shown;
    };
    const Case cases[] = {
        {Console::Charset::utf8, true, "SCAN\x1B[2J\x1B]0;OWNED\x07.PCX", "SCAN?[2J?]0;OWNED?.PCX"},
        {Console::Charset::cp437, true, "A\tB\nC\rD\x7F", "A?B?C?D?"},
        {Console::Charset::utf8, true, "\xC2\x9B" "2J\xC2\x80\xC2\x9F\xC2\xA0\xC3\x9C", "?2J??\xC2\xA0\xC3\x9C"},
        {Console::Charset::cp437, true, "\x9B\x81", "\x9B\x81"}, // code page 437 has no C1 controls
        {Console::Charset::utf8, false, "SCAN\x1B[2J\xC2\x9B.PCX", "SCAN\x1B[2J\xC2\x9B.PCX"},
        {Console::Charset::cp437, false, "A\tB\x7F", "A\tB\x7F"},
    };
    for (const auto& c : cases) {
        Shown shown;
        {
            Console console(c.charset, into(shown), false, c.terminal);
            console.text("\n");
            console.name(c.name);
        }
        std::string expected(1, '\n');
        expected.append(c.shown);
        EXPECT_EQ(shown.take(), expected) << c.name;
    }
}

} // namespace
} // namespace kolvex
