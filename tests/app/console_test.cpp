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
}

} // namespace
} // namespace kolvex
