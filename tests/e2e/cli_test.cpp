// The built program, run in a temporary folder: standard output byte for
// byte, the exit code and the files it leaves.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <optional>

#include "support/pcx_builder.h"
#include "support/rows.h"
#include "support/sha256.h"

namespace kolvex {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

struct Ran {
    std::string out;
    int code;
    long peak_kb = 0;
};

void exec_kolvex(const fs::path& dir, const std::vector<std::string>& args)
{
    if (::chdir(dir.c_str()) != 0) {
        ::_exit(126);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(KOLVEX_BINARY));
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    ::execv(KOLVEX_BINARY, argv.data());
    ::_exit(127);
}

Ran read_all_and_wait(int fd, pid_t pid)
{
    Ran r;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            r.out.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    ::close(fd);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.peak_kb = usage.ru_maxrss;
    return r;
}

// Standard output through a pipe; standard error must stay silent.
// in_child runs in the child before the program starts (to set a limit).
Ran run_kolvex(const fs::path& dir, const std::vector<std::string>& args, void (*in_child)() = nullptr)
{
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        return {"pipe failed", -1};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        if (in_child != nullptr) {
            in_child();
        }
        exec_kolvex(dir, args);
    }
    ::close(out[1]);
    ::close(err[1]);
    Ran r = read_all_and_wait(out[0], pid);
    char c;
    EXPECT_EQ(::read(err[0], &c, 1), 0) << "nothing goes to standard error";
    ::close(err[0]);
    return r;
}

// Standard output a terminal, in the given locale.
Ran run_on_terminal(const fs::path& dir, const std::vector<std::string>& args, const char* locale)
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

Bytes read_file(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), {});
}

void write_file(const fs::path& p, const Bytes& b)
{
    std::ofstream f(p, std::ios::binary);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A sanitized build's allocator touches every byte it hands out and keeps
// shadow memory beside it, so peak memory says nothing there.
#ifdef KOLVEX_SANITIZED
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif

const std::string kBanner = "\n\xB0\xB1\xB2 Kolvex V1.00 \xB2\xB1\xB0\n";
const std::string kUsage =
    "\nKolvex macht das Dithering monochromer PCX-Bilder r\x81"
    "ckg\x84"
    "ngig und erzeugt so\n"
    "echte Graustufenbilder mit 16 Abstufungen.\n\n"
    "Aufruf: KOLVEX infile outfile [/D:Faktor][/H:Faktor]\n"
    "        Infile ist das geditherte PCX-Bild, outfile ist das Graustufenbild.\n"
    "        /D verdunkelt das Bild um den angegebenen Faktor, /H erhellt es.\n\n";
const std::string kTwoRows = "\r  0% konvertiert\r100% konvertiert";

std::string echo(const std::string& in, const std::string& out)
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
        h.Encoding = 0; // as some writers set it, although they run-length code the data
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

TEST_F(Cli, FewerThanTwoNamesShowUsage)
{
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a.pcx"}}) {
        const Ran r = run_kolvex(dir, args);
        EXPECT_EQ(r.out, kBanner + kUsage);
        EXPECT_EQ(r.code, 1);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "no file touched";
}

TEST_F(Cli, ConvertsUnderTheNamesAsTypedAndShowsThemUpperCased)
{
    write_file(dir / "b.pcx", Bytes(5000, 0xAB)); // an old, longer output is replaced
    const Ran r = run_kolvex(dir, {"a.pcx", "b.pcx", "/X:1", "more", "args"});
    EXPECT_EQ(r.out, kBanner + echo("A.PCX", "B.PCX") + kTwoRows + "\nFertig.\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(read_file(dir / "b.pcx"), expected_output(kRamp));
    EXPECT_EQ(read_file(dir / "a.pcx"), input());
}

TEST_F(Cli, BrightnessSwitchShowsBeforeTheProgressAndShiftsTheColormap)
{
    const Ran r = run_kolvex(dir, {"a.pcx", "b.pcx", "/H:16", "/D:4"});
    EXPECT_EQ(r.out, kBanner + echo("A.PCX", "B.PCX") + "Bild wird um 16 Grad heller\n" + kTwoRows + "\nFertig.\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(read_file(dir / "b.pcx"),
              expected_output({0x00, 0x20, 0x32, 0x42, 0x52, 0x62, 0x72, 0x82, 0x92, 0xA1, 0xB1, 0xC0, 0xD0, 0xE0,
                               0xF6, 0xFF}));

    const Ran d = run_kolvex(dir, {"a.pcx", "c.pcx", "/d:300"});
    EXPECT_EQ(d.out, kBanner + echo("A.PCX", "C.PCX") + "Bild wird um 300 Grad dunkler\n" + kTwoRows + "\nFertig.\n");
    std::array<int, 16> black{};
    black[15] = 0xFF;
    EXPECT_EQ(read_file(dir / "c.pcx"), expected_output(black)) << "darkening saturates at black";
}

struct Refusal {
    const char* what;
    void (*setup)(const fs::path&);
    std::vector<std::string> args;
    std::string after_banner;
    int code;
    const char* output;   // the output file to look at
    int output_state;     // -1 must not exist, 0 must be empty, 1 exists with content
};

TEST_F(Cli, RefusalsTellWhyByMessageAndExitCode)
{
    const auto not_mono = [](const fs::path& d) {
        Bytes b = input();
        b[3] = 8;
        write_file(d / "e.pcx", b);
    };
    const auto damaged = [](const fs::path& d) {
        Bytes b = input();
        b[66] = b[67] = 0; // BytesPerLine 0
        write_file(d / "e.pcx", b);
    };
    const auto truncated = [](const fs::path& d) {
        const Bytes b = input();
        write_file(d / "e.pcx", Bytes(b.begin(), b.end() - 9));
    };
    const auto no_more = [](const fs::path&) {};
    const std::string full_echo = echo("E.PCX", "OUT.PCX");
    const Refusal cases[] = {
        {"missing input", no_more, {"nope.pcx", "out.pcx"}, "\nKann gedithertes Bild \"NOPE.PCX\" nicht \x94" "ffnen", 3,
         "out.pcx", -1},
        {"input is a folder", [](const fs::path& d) { fs::create_directory(d / "sub"); }, {"sub", "out.pcx"},
         "\nKann gedithertes Bild \"SUB\" nicht \x94" "ffnen", 3, "out.pcx", -1},
        {"output folder missing", no_more, {"a.pcx", "no/such/out.pcx"},
         "\nKann Graustufenbild \"NO/SUCH/OUT.PCX\" nicht \x94" "ffnen", 4, "no/such/out.pcx", -1},
        {"output is a folder", [](const fs::path& d) { fs::create_directory(d / "sub"); }, {"a.pcx", "sub"},
         "\nKann Graustufenbild \"SUB\" nicht \x94" "ffnen", 4, "a.pcx", 1},
        {"not monochrome", not_mono, {"e.pcx", "out.pcx"},
         full_echo + "\nNur monochrome PCX Bilder k\x94nnen konvertiert werden", 2, "out.pcx", 0},
        {"damaged header", damaged, {"e.pcx", "out.pcx"},
         full_echo + "\nDas geditherte Bild hat einen besch\x84" "digten PCX-Kopf", 2, "out.pcx", 0},
        {"cut short", truncated, {"e.pcx", "out.pcx"}, full_echo + kTwoRows + "\nDas geditherte Bild ist unvollst\x84ndig",
         5, "out.pcx", 1},
        {"full device", no_more, {"a.pcx", "/dev/full"},
         echo("A.PCX", "/DEV/FULL") + kTwoRows + "\nKann Graustufenbild \"/DEV/FULL\" nicht schreiben", 4, "a.pcx", 1},
    };
    for (const auto& c : cases) {
        fs::remove_all(dir / "sub");
        fs::remove(dir / "out.pcx");
        c.setup(dir);
        const Ran r = run_kolvex(dir, c.args);
        EXPECT_EQ(r.out, kBanner + c.after_banner) << c.what;
        EXPECT_EQ(r.code, c.code) << c.what;
        const fs::path out = dir / c.output;
        if (c.output_state < 0) {
            EXPECT_FALSE(fs::exists(out)) << c.what;
        } else {
            ASSERT_TRUE(fs::exists(out)) << c.what;
            EXPECT_EQ(fs::file_size(out) == 0, c.output_state == 0) << c.what;
        }
        EXPECT_EQ(read_file(dir / "a.pcx"), input()) << c.what;
    }
}

TEST_F(Cli, CutShortStillWritesEveryRow)
{
    const Bytes b = input();
    write_file(dir / "e.pcx", Bytes(b.begin(), b.end() - 9)); // row 1 loses its last scanlines
    EXPECT_EQ(run_kolvex(dir, {"e.pcx", "out.pcx"}).code, 5);
    const Bytes out = read_file(dir / "out.pcx");
    const Bytes expected = expected_output(kRamp);
    ASSERT_GT(out.size(), 128U + 7);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 128 + 7, out.begin())) << "header and row 0 as usual";

    EXPECT_TRUE(testing::decode_rows(testing::image_data(out), 4, 2).exact) << "two rows of four one-byte plane lines";
}

TEST_F(Cli, FinishesWhenNobodyReadsItsMessages)
{
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]); // every message now meets a closed pipe
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        exec_kolvex(dir, {"a.pcx", "b.pcx"});
    }
    ::close(out[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(dir / "b.pcx"), expected_output(kRamp));
}

TEST_F(Cli, NeverWritesOverItsInput)
{
    fs::create_hard_link(dir / "a.pcx", dir / "hard.pcx");
    fs::create_symlink("a.pcx", dir / "soft.pcx");
    for (const char* name : {"a.pcx", "./a.pcx", "hard.pcx", "soft.pcx"}) {
        const Ran r = run_kolvex(dir, {"a.pcx", name});
        EXPECT_EQ(r.out, kBanner + "\nGedithertes Bild und Graustufenbild sind dieselbe Datei") << name;
        EXPECT_EQ(r.code, 4) << name;
        EXPECT_EQ(read_file(dir / "a.pcx"), input()) << name;
    }
}

TEST_F(Cli, Utf8TerminalGetsUtf8)
{
    const Ran r = run_on_terminal(dir, {"a.pcx", "b\xC3\xBC.pcx"}, "C.UTF-8");
    EXPECT_EQ(r.out, "\n\u2591\u2592\u2593 Kolvex V1.00 \u2593\u2592\u2591\n" + echo("A.PCX", "B\xC3\xBC.PCX") + kTwoRows +
                         "\nFertig.\n");
    EXPECT_EQ(r.code, 0);

    const Ran plain = run_on_terminal(dir, {"a.pcx"}, "C");
    EXPECT_EQ(plain.out, kBanner + kUsage) << "a terminal without UTF-8 gets code page 437";
}

// Files built to trip a PCX reader up, each with the outcome it must get.
TEST_F(Cli, HostileFiles)
{
    const auto file = [](PcxHeader h, const Bytes& data, std::size_t keep_header = 128) {
        Bytes b = testing::header_bytes(h);
        b.resize(keep_header);
        return testing::concat(b, data);
    };
    const std::string done = kTwoRows + "\nFertig.\n";
    const std::string incomplete = "\nDas geditherte Bild ist unvollst\x84ndig";
    const std::string damaged = "\nDas geditherte Bild hat einen besch\x84" "digten PCX-Kopf";
    PcxHeader base = testing::mono_header(32, 8, 4);

    PcxHeader huge_planes = testing::mono_header(16, 8, 65535, 255);
    PcxHeader narrow = testing::mono_header(200, 8, 4); // 200 pixels in 32 bits
    PcxHeader backwards = base;
    backwards.Xmin = 40;
    PcxHeader no_bpl = base;
    no_bpl.BytesPerLine = 0;
    PcxHeader no_planes = base;
    no_planes.NPlanes = 0;
    PcxHeader giant = testing::mono_header(65535, 65535, 8192);
    giant.Xmax = giant.Ymax = 65535;
    giant.Xmin = giant.Ymin = 0;

    Bytes zero_runs; // every literal preceded by a count-0 run of garbage
    for (int i = 0; i < 32; ++i) {
        zero_runs.insert(zero_runs.end(), {0xC0, 0xEE, 0x55});
    }
    const Bytes crossing = {0xFF, 0x00, 0xFF, 0x00}; // two runs of 63, each far past its scanline

    struct Case {
        const char* what;
        Bytes bytes;
        std::string tail; // what follows the echo
        int code;
        std::optional<std::size_t> out_bytes; // the output's size, where it is known
    };
    const std::size_t whole = 128 + 15; // header and the two rows
    const Case cases[] = {
        {"255 planes of 65535 bytes in a tiny file", file(huge_planes, {0x00, 0x01}), kTwoRows + incomplete, 5,
         128 + 2 * 4 * 2 * (16383 / 63 + 1)}, // black plane lines of 16383 bytes: runs of 63, then one of 3
        {"width beyond 8 x BytesPerLine", file(narrow, Bytes(32, 0x00)), done, 0, 128 + 4 * 2 * 2},
        {"Xmax < Xmin", file(backwards, {}), damaged, 2, 0},
        {"BytesPerLine 0", file(no_bpl, {}), damaged, 2, 0},
        {"NPlanes 0", file(no_planes, {}), damaged, 2, 0},
        {"count-0 runs", file(base, zero_runs), done, 0, 128 + 2 * 7}, // level 7: three pairs and a literal a row
        {"runs that cross a scanline", file(base, crossing), kTwoRows + incomplete, 5, whole - 7},
        {"run byte as the last byte", file(base, Bytes{0xC4}), kTwoRows + incomplete, 5, whole - 7},
        {"cut right after the header", file(base, {}), kTwoRows + incomplete, 5, whole - 7},
        {"cut inside a run", file(base, Bytes{0xC8, 0xFF, 0xC3}), kTwoRows + incomplete, 5, 128 + 2 * 6}, // level 3
        {"header of 100 bytes", file(base, {}, 100), kTwoRows + incomplete, 5, whole - 7},
        {"header of 60 bytes", file(base, {}, 60), damaged, 2, 0},
        {"a single byte", Bytes{10}, damaged, 2, 0},
    };
    for (const auto& c : cases) {
        write_file(dir / "h.pcx", c.bytes);
        const Ran r = run_kolvex(dir, {"h.pcx", "out.pcx"});
        const std::string head = kBanner + echo("H.PCX", "OUT.PCX");
        ASSERT_TRUE(r.out.starts_with(head)) << c.what;
        if (!c.tail.empty()) {
            EXPECT_EQ(r.out.substr(head.size()), c.tail) << c.what;
        }
        EXPECT_EQ(r.code, c.code) << c.what;
        if (c.out_bytes) {
            EXPECT_EQ(fs::file_size(dir / "out.pcx"), *c.out_bytes) << c.what;
        }
        EXPECT_EQ(read_file(dir / "h.pcx"), c.bytes) << c.what;
        if (kMeasuresMemory) { // stores sized from a header cost memory only where data arrives
            EXPECT_LT(r.peak_kb, 8 * 1024) << c.what;
        }
    }

    // 130 bytes that declare 65535 x 65535 pixels: every one of the 16384
    // rows is written from what little there is, in bounded memory.
    write_file(dir / "g.pcx", file(giant, {0xC1, 0xFF}));
    const Ran g = run_kolvex(dir, {"g.pcx", "out.pcx"});
    EXPECT_EQ(g.code, 5);
    EXPECT_TRUE(g.out.ends_with("\r100% konvertiert" + incomplete));
    if (kMeasuresMemory) {
        EXPECT_LT(g.peak_kb, 8 * 1024);
    }
    EXPECT_TRUE(testing::decode_rows(testing::image_data(read_file(dir / "out.pcx")), 4 * 2048, 16384).exact);
}

TEST_F(Cli, NoMemoryForTheStoresIsAMessageNotACrash)
{
    if (!kMeasuresMemory) {
        GTEST_SKIP() << "a sanitized build's shadow memory does not fit the limit";
    }
    // 255 planes of 65535 bytes need stores of 17 MB each; the address
    // space is limited to 16 MB.
    write_file(dir / "h.pcx", testing::concat(testing::header_bytes(testing::mono_header(16, 8, 65535, 255)), {0x00, 0x01}));
    write_file(dir / "out.pcx", Bytes(100, 0x55));
    const Ran r = run_kolvex(dir, {"h.pcx", "out.pcx"}, [] {
        const struct rlimit limit {16 << 20, 16 << 20};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(r.out, kBanner + echo("H.PCX", "OUT.PCX") + "\nNicht genug Speicher f\x81r das Bild");
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(fs::file_size(dir / "out.pcx"), 0U) << "no half image";
}

TEST_F(Cli, ConvertsTheShippedSampleToItsGoldenDigest)
{
    const std::string examples = KOLVEX_EXAMPLES;
    const Ran r = run_kolvex(dir, {examples + "/sample.pcx", "grey.pcx"});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(r.out.ends_with("\r100% konvertiert\nFertig.\n"));
    // The digest was checked by hand once against the pixel-by-pixel rule.
    std::ifstream golden(examples + "/sample-grey.sha256");
    std::string digest;
    golden >> digest;
    EXPECT_EQ(testing::sha256_hex(read_file(dir / "grey.pcx")), digest);
}

} // namespace
} // namespace kolvex
