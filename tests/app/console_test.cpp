#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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

std::string drain(int fd)
{
    std::string got;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

TEST(Console, ShowsATextAtEveryLineEndAndNamesAsGiven)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_NONBLOCK), 0);
    {
        Console c(fds[1], Console::Charset::utf8);
        c.text("\nKann \"");
        EXPECT_EQ(drain(fds[0]), "\nKann \"");
        c.name("D\xC3\x9C\x81.PCX"); // bytes of the name pass untouched
        c.text("\" nicht \x94");
        EXPECT_EQ(drain(fds[0]), "") << "no line end yet";
        c.text("\r 50%");
        EXPECT_EQ(drain(fds[0]), "D\xC3\x9C\x81.PCX\" nicht \u00f6\r 50%");
        c.text("tail");
    }
    EXPECT_EQ(drain(fds[0]), "tail") << "the rest is shown at the end";
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(Console, KeepsCodePage437OffTerminals)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(Console::charset_for(fds[1]), Console::Charset::cp437);
    {
        Console c(fds[1], Console::Charset::cp437);
        c.text(texts::banner);
    }
    ::close(fds[1]);
    EXPECT_EQ(drain(fds[0]), "\n\xB0\xB1\xB2 Kolvex V1.00 \xB2\xB1\xB0\n");
    ::close(fds[0]);
}

} // namespace
} // namespace kolvex
