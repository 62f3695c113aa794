// The built program, run in a temporary folder by the end-to-end tests: how
// to start it, what it shows, and the small image every test converts.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "support/pcx_builder.h"
#include "support/process.h"

namespace kolvex::e2e {

namespace fs = std::filesystem;
using testing::Bytes;

struct Ran {
    std::string out;
    int code;
    long peak_kb = 0;
};

// The program under test: the one built beside these tests, or another
// build named by KOLVEX_TEST_BINARY (a cross build), started through
// KOLVEX_TEST_EMULATOR when that is set (words separated by blanks, as in
// "qemu-s390x -L /usr/s390x-linux-gnu" or "wine").
inline std::string program_under_test()
{
    const char* other = std::getenv("KOLVEX_TEST_BINARY");
    return other != nullptr && *other != '\0' ? other : KOLVEX_BINARY;
}

inline std::vector<std::string> emulator()
{
    std::vector<std::string> words;
    const char* e = std::getenv("KOLVEX_TEST_EMULATOR");
    std::string word;
    for (const char* p = e != nullptr ? e : ""; ; ++p) {
        if (*p == ' ' || *p == '\0') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
            if (*p == '\0') {
                break;
            }
        } else {
            word.push_back(*p);
        }
    }
    return words;
}

inline bool emulated() { return !emulator().empty(); }

// The program under test is a Windows build, run under Wine.
inline bool windows_target()
{
    const std::vector<std::string> e = emulator();
    return !e.empty() && e[0].find("wine") != std::string::npos;
}

// Skips a test that needs what only POSIX systems have (terminals, signals,
// descriptors, FIFOs, limits).
#define KOLVEX_POSIX_ONLY()                                                                                            \
    do {                                                                                                               \
        if (::kolvex::e2e::windows_target()) {                                                                         \
            GTEST_SKIP() << "POSIX only: not run against the Windows build";                                          \
        }                                                                                                              \
    } while (false)

// A Windows build writes each line feed as CR LF, as the platform's text
// mode does, and a lone carriage return as it is: checked here, and the
// text handed on in the POSIX form the expectations are written in.
inline std::string as_written_on_posix(const std::string& shown)
{
    if (!windows_target()) {
        return shown;
    }
    std::string text;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == '\n') {
            EXPECT_TRUE(i > 0 && shown[i - 1] == '\r') << "a line feed without its carriage return at " << i;
        }
        if (shown[i] == '\r' && i + 1 < shown.size() && shown[i + 1] == '\n') {
            continue;
        }
        text.push_back(shown[i]);
    }
    return text;
}

// The words that start the program under test: the emulator's, then its path.
inline std::vector<std::string> program_words()
{
    std::vector<std::string> words = emulator();
    words.push_back(program_under_test());
    return words;
}

[[noreturn]] inline void exec_kolvex(const fs::path& dir, const std::vector<std::string>& args)
{
    std::vector<std::string> words = program_words();
    words.insert(words.end(), args.begin(), args.end());
    testing::exec_in(dir, words);
}

// Runs the program under test in the folder (see testing::spawn); its
// texts as a POSIX build writes them. On a loaded machine Wine now and then
// gives up on starting a program: it returns at once, non-zero, having
// printed nothing. The program prints its banner before anything else, so
// such a run never ran: it is started again, twice at most, and the test's
// log says so.
inline testing::Observed spawn(const fs::path& dir, const testing::Start& s)
{
    testing::Observed o = testing::spawn(program_words(), dir, s);
    for (int start = 1; start < 3 && windows_target() && !s.meanwhile && o.out.empty() && o.err.empty() &&
                        o.signal == 0 && o.code != 0;
         ++start) {
        std::printf("Wine ended the program with status %d before it printed anything (start %d); starting it again\n",
                    o.code, start);
        o = testing::spawn(program_words(), dir, s);
    }
    if (!s.stderr_is_stdout) {
        o.out = as_written_on_posix(o.out);
    }
    o.err = as_written_on_posix(o.err);
    return o;
}

// Standard output through a pipe; standard error must stay silent.
// in_child runs in the child before the program starts (to set a limit).
inline Ran run_kolvex(const fs::path& dir, const std::vector<std::string>& args, void (*in_child)() = nullptr)
{
    testing::Start s{args};
    if (in_child != nullptr) {
        s.in_child = in_child;
    }
    const testing::Observed o = spawn(dir, s);
    EXPECT_EQ(o.err, "") << "nothing goes to standard error";
    return {o.out, o.code, o.peak_kb};
}

// What a terminal's reader gets, to the end.
inline Ran read_all_and_wait(int fd, pid_t pid)
{
    testing::Reader reader(fd);
    reader.drain();
    ::close(fd);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    return {as_written_on_posix(reader.got), WIFEXITED(status) ? WEXITSTATUS(status) : -1, usage.ru_maxrss};
}

// Standard output a terminal, in the given locale.
inline Ran run_on_terminal(const fs::path& dir, const std::vector<std::string>& args, const char* locale)
{
    int master = -1;
    struct termios raw {};
    ::cfmakeraw(&raw); // no line-end translation by the terminal
    const pid_t pid = ::forkpty(&master, nullptr, &raw, nullptr);
    if (pid == 0) {
        ::setenv("LC_ALL", locale, 1);
        exec_kolvex(dir, args);
    }
    Ran r = read_all_and_wait(master, pid); // EIO once the child is gone
    return r;
}

inline Bytes read_file(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline void write_file(const fs::path& p, const Bytes& b)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A sanitized build's allocator touches every byte it hands out and keeps
// shadow memory beside it, so peak memory says nothing there.
// Nor does it under an emulator, which holds memory of its own.
#ifdef KOLVEX_SANITIZED
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
inline const bool kMeasuresMemory = !kSanitized && !emulated();

inline const std::string kBanner = "\n\xB0\xB1\xB2 Kolvex V1.00 \xB2\xB1\xB0\n";
inline const std::string kUsage =
    "\nKolvex macht das Dithering monochromer PCX-Bilder r\x81"
    "ckg\x84"
    "ngig und erzeugt so\n"
    "echte Graustufenbilder mit 16 Abstufungen.\n\n"
    "Aufruf: KOLVEX infile outfile [/D:Faktor][/H:Faktor]\n"
    "        Infile ist das geditherte PCX-Bild, outfile ist das Graustufenbild.\n"
    "        /D verdunkelt das Bild um den angegebenen Faktor, /H erhellt es.\n\n";
inline const std::string kTwoRows = "\r  0% konvertiert\r100% konvertiert";

inline std::string echo(const std::string& in, const std::string& out)
{
    return "\nGedithertes Bild : " + in + "\nGraustufenbild   : " + out + "\n";
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kolvex-e2e-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        write_file(dir / "a.pcx", input());
    }
    void TearDown() override { fs::remove_all(dir); }

    // 32 x 8: row 0 has levels 15, 13, 11, ... 1 from left to right, row 1
    // is white; stored with the header's own (odd) values that must reach
    // the output or must not.
    static Bytes input()
    {
        PcxHeader h = testing::mono_header(32, 8, 4);
        h.Reserved = 0x42;
        h.HDpi = 300;
        h.Colormap.fill(0x77);
        h.Tail[0] = 0x11;
        h.Tail[57] = 0x99;
        Bytes lines(32, 0xFF);
        for (unsigned c = 0; c < 8; ++c) {
            for (unsigned i = 16 - 2 * c; i < 16; ++i) { // clear 2c pixels of block c
                lines[4 * (i / 4) + c / 2] &= static_cast<std::uint8_t>(~(0x80U >> (4 * (c % 2) + i % 4)));
            }
        }
        return testing::concat(testing::header_bytes(h), testing::as_pairs(lines));
    }

    // What the input must become, header built here field by field.
    static Bytes expected_output(const std::array<int, 16>& greys)
    {
        Bytes b(128, 0);
        b[0] = 10;
        b[1] = 2;
        b[2] = 1;
        b[3] = 1;
        b[8] = 7;  // Xmax
        b[10] = 1; // Ymax
        b[12] = 7; // HDpi: last column
        b[14] = 1; // VDpi: last row
        for (int i = 0; i < 16; ++i) {
            b[16 + 3 * i] = b[17 + 3 * i] = b[18 + 3 * i] = static_cast<std::uint8_t>(greys[i]);
        }
        b[64] = 0x42;
        b[65] = 4;
        b[66] = 1; // BytesPerLine
        b[68] = 1; // PaletteInfo
        b[70] = 0x11;
        b[127] = 0x99;
        const Bytes data = {0xC1, 0xFF, 0xAA, 0xC1, 0xCC, 0xC1, 0xF0, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF, 0xC1, 0xFF};
        return testing::concat(b, data);
    }

    static constexpr std::array<int, 16> kRamp = {0x00, 0x10, 0x22, 0x32, 0x42, 0x52, 0x62, 0x72,
                                                  0x82, 0x91, 0xA1, 0xB0, 0xC0, 0xD0, 0xE6, 0xFF};
    fs::path dir;
};

} // namespace kolvex::e2e
