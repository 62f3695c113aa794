// The built program, run in a temporary folder: standard output byte for
// byte, the exit code and the files it leaves.
#include <optional>

#include "e2e/cli_fixture.h"
#include "support/rows.h"
#include "support/sha256.h"

namespace kolvex {
namespace {

using namespace e2e;
namespace fs = std::filesystem;
using testing::Bytes;


// One name is treated like none: usage text and exit code 1, even though a.pcx exists and could be
// read.
TEST_F(Cli, FewerThanTwoNamesShowUsage)
{
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a.pcx"}}) {
        const Ran r = run_kolvex(dir, args);
        EXPECT_EQ(r.out, kBanner + kUsage);
        EXPECT_EQ(r.code, 1);
    }
    // SetUp leaves a.pcx as the single entry, so a count of 1 means that no output was created.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "no file touched";
}

// The unknown switch and the words after it change neither the text nor the image. Upper case is
// for the echo alone; the files are opened under the names as typed.
TEST_F(Cli, ConvertsUnderTheNamesAsTypedAndShowsThemUpperCased)
{
    // The new output has 128 + 15 = 143 bytes, so any old bytes left behind it would fail the
    // comparison below.
    write_file(dir / "b.pcx", Bytes(5000, 0xAB)); // an old, longer output is replaced
    const Ran r = run_kolvex(dir, {"a.pcx", "b.pcx", "/X:1", "more", "args"});
    EXPECT_EQ(r.out, kBanner + echo("A.PCX", "B.PCX") + kTwoRows + "\nFertig.\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(read_file(dir / "b.pcx"), expected_output(kRamp));
    EXPECT_EQ(read_file(dir / "a.pcx"), input());
}

// Of two brightness switches the first one counts: /H:16 followed by /D:4 shifts by 16, not by 12,
// so 0x10 becomes 0x20. The ends stay where they are: entry 0 remains 0x00 when brightening, entry
// 15 remains 0xFF when darkening.
TEST_F(Cli, BrightnessSwitchShowsBeforeTheProgressAndShiftsTheColormap)
{
    const Ran r = run_kolvex(dir, {"a.pcx", "b.pcx", "/H:16", "/D:4"});
    EXPECT_EQ(r.out, kBanner + echo("A.PCX", "B.PCX") + "Bild wird um 16 Grad heller\n" + kTwoRows + "\nFertig.\n");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(read_file(dir / "b.pcx"),
              expected_output({0x00, 0x20, 0x32, 0x42, 0x52, 0x62, 0x72, 0x82, 0x92, 0xA1, 0xB1, 0xC0, 0xD0, 0xE0,
                               0xF6, 0xFF}));

    // The switch letter may be lower case, and the factor is shown as 300 although no colormap
    // byte can move that far.
    const Ran d = run_kolvex(dir, {"a.pcx", "c.pcx", "/d:300"});
    EXPECT_EQ(d.out, kBanner + echo("A.PCX", "C.PCX") + "Bild wird um 300 Grad dunkler\n" + kTwoRows + "\nFertig.\n");
    std::array<int, 16> black{};
    black[15] = 0xFF;
    EXPECT_EQ(read_file(dir / "c.pcx"), expected_output(black)) << "darkening saturates at black";
}

// What a refused run leaves behind: absent when it stopped before creating the output, empty when
// the output was opened but the header refused, written when the file holds data.
enum class Output { absent, empty, written };

// The default members let a case name just what differs. setup is a plain function pointer, so the
// lambdas assigned to it cannot capture; they can still call input() because it is a static
// member.
struct Refusal {
    const char* what;
    void (*setup)(const fs::path&) = [](const fs::path&) {};
    std::vector<std::string> args;
    std::string after_banner;        // everything shown after the banner
    int code;
    const char* output = "out.pcx";  // the file to look at
    Output left = Output::absent;
};

// Exit code 3 stands for an input that cannot be opened, 4 for an output that cannot be opened or
// written, 2 for a refused header and 5 for data that ends early. The text shows how far the run
// came: no echo when a file cannot be opened, an echo without progress when the header is refused.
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
    const auto sub_folder = [](const fs::path& d) { fs::create_directory(d / "sub"); };
    const std::string full_echo = echo("E.PCX", "OUT.PCX");
    // Literals such as "\x94" "ffnen" are split because a hex escape takes in every hex digit that
    // follows, and f is one.
    const Refusal cases[] = {
        {.what = "missing input", .args = {"nope.pcx", "out.pcx"},
         .after_banner = "\nKann gedithertes Bild \"NOPE.PCX\" nicht \x94" "ffnen", .code = 3},
        {.what = "input is a folder", .setup = sub_folder, .args = {"sub", "out.pcx"},
         .after_banner = "\nKann gedithertes Bild \"SUB\" nicht \x94" "ffnen", .code = 3},
        {.what = "output folder missing", .args = {"a.pcx", "no/such/out.pcx"},
         .after_banner = "\nKann Graustufenbild \"NO/SUCH/OUT.PCX\" nicht \x94" "ffnen", .code = 4,
         .output = "no/such/out.pcx"},
        {.what = "output is a folder", .setup = sub_folder, .args = {"a.pcx", "sub"},
         .after_banner = "\nKann Graustufenbild \"SUB\" nicht \x94" "ffnen", .code = 4, .output = "a.pcx",
         .left = Output::written},
        {.what = "not monochrome", .setup = not_mono, .args = {"e.pcx", "out.pcx"},
         .after_banner = full_echo + "\nNur monochrome PCX Bilder k\x94nnen konvertiert werden", .code = 2,
         .left = Output::empty},
        {.what = "damaged header", .setup = damaged, .args = {"e.pcx", "out.pcx"},
         .after_banner = full_echo + "\nDas geditherte Bild hat einen besch\x84" "digten PCX-Kopf", .code = 2,
         .left = Output::empty},
        {.what = "cut short", .setup = truncated, .args = {"e.pcx", "out.pcx"},
         .after_banner = full_echo + kTwoRows + "\nDas geditherte Bild ist unvollst\x84ndig", .code = 5,
         .left = Output::written},
        {.what = "full device", .args = {"a.pcx", "/dev/full"},
         .after_banner = echo("A.PCX", "/DEV/FULL") + kTwoRows + "\nKann Graustufenbild \"/DEV/FULL\" nicht schreiben",
         .code = 4, .output = "a.pcx", .left = Output::written},
    };
    for (const auto& c : cases) {
        if (windows_target() && std::string(c.what) == "full device") {
            continue; // no such device there
        }
        // The cases share one folder. An out.pcx left by an earlier case would hide that a later
        // one created none, and a leftover sub would make create_directory pointless.
        fs::remove_all(dir / "sub");
        fs::remove(dir / "out.pcx");
        c.setup(dir);
        const Ran r = run_kolvex(dir, c.args);
        EXPECT_EQ(r.out, kBanner + c.after_banner) << c.what;
        EXPECT_EQ(r.code, c.code) << c.what;
        const fs::path out = dir / c.output;
        if (c.left == Output::absent) {
            EXPECT_FALSE(fs::exists(out)) << c.what;
        } else {
            ASSERT_TRUE(fs::exists(out)) << c.what;
            // One comparison serves both remaining states: the size must be zero exactly when the
            // case expects an empty file.
            EXPECT_EQ(fs::file_size(out) == 0, c.left == Output::empty) << c.what;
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
    // Row 0 takes 7 bytes for its plane bytes FF, AA, CC and F0: AA is below 0xC0 and stands
    // alone, the others need the count byte 0xC1 in front. The size is asserted first because
    // std::equal would read past the end of a shorter file.
    ASSERT_GT(out.size(), 128U + 7);
    EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + 128 + 7, out.begin())) << "header and row 0 as usual";

    EXPECT_TRUE(testing::decode_rows(testing::image_data(out), 4, 2).exact) << "two rows of four one-byte plane lines";
}

TEST_F(Cli, FinishesWhenNobodyReadsItsMessages)
{
    KOLVEX_POSIX_ONLY();
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]); // every message now meets a closed pipe
    // Forked after the read end is closed, so the child inherits no reader and its writes to the
    // pipe meet SIGPIPE or EPIPE.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        // Does not return, so the child cannot run on into the parent's assertions.
        exec_kolvex(dir, {"a.pcx", "b.pcx"});
    }
    ::close(out[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program that leaves SIGPIPE at its default action would be killed at its first message and
    // fail here.
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(dir / "b.pcx"), expected_output(kRamp));
}

// The same file is reached by the same name, another spelling, a hard link and a symbolic link.
// Comparing names would miss the last three, so the files themselves must be compared, and before
// the output is emptied, or a.pcx would lose its content.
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
    KOLVEX_POSIX_ONLY();
    const Ran r = run_on_terminal(dir, {"a.pcx", "b\xC3\xBC.pcx"}, "C.UTF-8");
    EXPECT_EQ(r.out, "\n\u2591\u2592\u2593 Kolvex V1.00 \u2593\u2592\u2591\n" + echo("A.PCX", "B\xC3\xBC.PCX") + kTwoRows +
                         "\nFertig.\n");
    EXPECT_EQ(r.code, 0);

    const Ran plain = run_on_terminal(dir, {"a.pcx"}, "C");
    EXPECT_EQ(plain.out, kBanner + kUsage) << "a terminal without UTF-8 gets code page 437";
}

TEST_F(Cli, ANamesControlCharactersReachNoTerminal)
{
    KOLVEX_POSIX_ONLY();
    // kolvex *.pcx in a folder someone else filled: a name that would clear
    // the screen and retitle the window.
    const std::string name = "scan\x1B[2J\x1B]0;owned\x07.pcx";
    write_file(dir / name, input());
    // Upper-casing touches letters alone, so the escape and bell bytes are still in the name. On a
    // terminal each of them must turn into one question mark, and the harmless rest of the
    // sequence stays visible.
    const std::string raw = "SCAN\x1B[2J\x1B]0;OWNED\x07.PCX";
    for (const char* locale : {"C.UTF-8", "C"}) {
        const Ran r = run_on_terminal(dir, {name, "out.pcx"}, locale);
        EXPECT_NE(r.out.find("SCAN?[2J?]0;OWNED?.PCX"), std::string::npos) << locale << ": " << r.out;
        EXPECT_EQ(r.out.find('\x1B'), std::string::npos) << locale;
        EXPECT_EQ(r.code, 0);
    }
    const Ran piped = run_kolvex(dir, {name, "out.pcx"});
    EXPECT_EQ(piped.out, kBanner + echo(raw, "OUT.PCX") + kTwoRows + "\nFertig.\n") << "through a pipe, the bytes as given";
}

// Files built to trip a PCX reader up, each with the outcome it must get.
TEST_F(Cli, HostileFiles)
{
    // Cuts the header to keep_header bytes before the data is appended, so a value below 128 makes
    // a file that ends inside its header when data is empty.
    const auto file = [](PcxHeader h, const Bytes& data, std::size_t keep_header = 128) {
        Bytes b = testing::header_bytes(h);
        b.resize(keep_header);
        return testing::concat(b, data);
    };
    const std::string done = kTwoRows + "\nFertig.\n";
    const std::string incomplete = "\nDas geditherte Bild ist unvollst\x84ndig";
    const std::string damaged = "\nDas geditherte Bild hat einen besch\x84" "digten PCX-Kopf";
    // 32 x 8 pixels at 4 bytes a scanline: the image is complete after 32 decoded bytes and gives
    // two output rows of four one-byte plane lines.
    PcxHeader base = testing::mono_header(32, 8, 4);

    // One scanline of all planes would take 65535 x 255 bytes, about 16.7 million, already more
    // than the peak memory allowed below.
    PcxHeader huge_planes = testing::mono_header(16, 8, 65535, 255);
    PcxHeader narrow = testing::mono_header(200, 8, 4); // 200 pixels in 32 bits
    PcxHeader backwards = base;
    backwards.Xmin = 40;
    PcxHeader no_bpl = base;
    no_bpl.BytesPerLine = 0;
    PcxHeader no_planes = base;
    no_planes.NPlanes = 0;
    PcxHeader giant = testing::mono_header(65535, 65535, 8192);
    // From 0 to 65535 is 65536 pixels, a count that no longer fits in 16 bits. A quarter of it
    // gives the 16384 rows and, at 8 columns a byte, the 2048-byte plane lines checked at the end.
    giant.Xmax = giant.Ymax = 65535;
    giant.Xmin = giant.Ymin = 0;

    // 0xC0 has count 0, so its value byte 0xEE must be consumed without producing anything. The 32
    // literals 0x55 then fill the image exactly, and half of the pixels set gives level 7.
    Bytes zero_runs; // every literal preceded by a count-0 run of garbage
    for (int i = 0; i < 32; ++i) {
        zero_runs.insert(zero_runs.end(), {0xC0, 0xEE, 0x55});
    }
    // A run is cut off at the end of its scanline. Carried over, 2 x 63 = 126 bytes would more
    // than fill the 32 needed, and the file would not count as incomplete.
    const Bytes crossing = {0xFF, 0x00, 0xFF, 0x00}; // two runs of 63, each far past its scanline

    struct Case {
        const char* what;
        Bytes bytes;
        std::string tail; // what follows the echo
        int code;
        std::optional<std::size_t> out_bytes; // the output's size, where it is known
    };
    // The 15 bytes are 7 for row 0 and 8 for a white row 1. The cases with whole - 7 expect 128 +
    // 8: two black rows, each of four zero bytes that need no count byte.
    const std::size_t whole = 128 + 15; // header and the two rows
    // In the case cut inside a run, 0xC8 0xFF is a run of 8 for a scanline of 4 bytes, so one
    // scanline turns white: 4 of 16 pixels, level 3. Both rows are expected to take 6 bytes,
    // although the input ends within row 0.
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
        // Asserted, not just expected, because substr below throws when the output is shorter than
        // the head.
        ASSERT_TRUE(r.out.starts_with(head)) << c.what;
        if (!c.tail.empty()) {
            EXPECT_EQ(r.out.substr(head.size()), c.tail) << c.what;
        }
        EXPECT_EQ(r.code, c.code) << c.what;
        if (c.out_bytes) {
            // out.pcx is reused from case to case, so this also shows that the previous output was
            // cut to the new size, down to 0 for a refused header.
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
    // Only the end is compared, since this many rows show more progress steps than the two in
    // kTwoRows.
    EXPECT_TRUE(g.out.ends_with("\r100% konvertiert" + incomplete));
    if (kMeasuresMemory) {
        EXPECT_LT(g.peak_kb, 8 * 1024);
    }
    // Decoded, the image is 8192 x 16384 bytes, or 128 MiB, against a peak of 8 MiB allowed for
    // the program: rows have to be written as they are made, not collected.
    EXPECT_TRUE(testing::decode_rows(testing::image_data(read_file(dir / "out.pcx")), 4 * 2048, 16384).exact);
}

// Through a pipe an error message ends without a line feed, as the refusal cases expect; on a
// terminal one is added. The success text already ends with one and must not get another.
TEST_F(Cli, OnATerminalThePromptGetsALineOfItsOwn)
{
    KOLVEX_POSIX_ONLY();
    const Ran failed = run_on_terminal(dir, {"nope.pcx", "out.pcx"}, "C");
    EXPECT_EQ(failed.out, kBanner + "\nKann gedithertes Bild \"NOPE.PCX\" nicht \x94" "ffnen\n");
    EXPECT_EQ(failed.code, 3);
    const Ran done = run_on_terminal(dir, {"a.pcx", "out.pcx"}, "C");
    EXPECT_TRUE(done.out.ends_with("\r100% konvertiert\nFertig.\n")) << "no second line feed";
}

TEST_F(Cli, NamesAsWindowsHasThem)
{
    if (!windows_target()) {
        GTEST_SKIP() << "Windows only: names that differ in case are one file there";
    }
    const Ran same = run_kolvex(dir, {"a.pcx", "A.PCX"});
    EXPECT_EQ(same.out, kBanner + "\nGedithertes Bild und Graustufenbild sind dieselbe Datei");
    EXPECT_EQ(same.code, 4);
    EXPECT_EQ(read_file(dir / "a.pcx"), input());

    // A name beyond ASCII arrives whole and is shown in code page 437.
    const Ran umlaut = run_kolvex(dir, {"a.pcx", "gr\xC3\xBCn.pcx"});
    EXPECT_EQ(umlaut.out, kBanner + echo("A.PCX", "GR\x81N.PCX") + kTwoRows + "\nFertig.\n");
    EXPECT_EQ(read_file(dir / "gr\xC3\xBCn.pcx"), expected_output(kRamp));
    // The two UTF-8 bytes of the letter give one question mark, so the replacement goes by
    // character and not by byte.
    const Ran greek = run_kolvex(dir, {"a.pcx", "\xCE\xBB.pcx"});
    EXPECT_EQ(greek.out, kBanner + echo("A.PCX", "?.PCX") + kTwoRows + "\nFertig.\n") << "no code page 437 byte: ?";
}

TEST_F(Cli, DevicesAndFilesOthersHoldAsWindowsHasThem)
{
    if (!windows_target()) {
        GTEST_SKIP() << "Windows only: its device names, and files held without read sharing";
    }
    // A device reached by name is written as a device: no lock, no
    // identity check, nothing rolled back, and no file left behind.
    for (const char* device : {"NUL", "nul.pcx", "\\\\.\\NUL"}) {
        const Ran r = run_kolvex(dir, {"a.pcx", device});
        EXPECT_TRUE(r.out.ends_with(kTwoRows + "\nFertig.\n")) << device << ": " << r.out;
        EXPECT_EQ(r.code, 0) << device;
        // a.pcx must remain the only entry; a device name taken for an ordinary file name would
        // add a second.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << device << ": a file was left";
    }

    // Another PCX image that a program holds open for reading, sharing only
    // writing and deleting, cannot be judged: it is kept, byte for byte.
    const char* holder = std::getenv("KOLVEX_TEST_HOLDER");
    ASSERT_NE(holder, nullptr) << "KOLVEX_TEST_HOLDER names hold.exe";
    // A copy of the input, so that any change to the held file shows up against input() at the
    // end.
    fs::copy_file(dir / "a.pcx", dir / "b.pcx");
    testing::Start hold{{"b.pcx"}, {}, {}, false};
    int to_holder[2];
    ASSERT_EQ(::pipe(to_holder), 0);
    // The pipe becomes the holder's standard input. The child has to close its own copy of the
    // write end, or it would not see end of file when the parent closes the other.
    hold.in_child = [to_holder] {
        ::dup2(to_holder[0], 0);
        ::close(to_holder[0]);
        ::close(to_holder[1]);
    };
    // Starts out with no text and code 0, so the checks below fail if the callback never gets as
    // far as running the program.
    Ran refused{};
    // Runs while the holder is alive. The order matters: wait until it reports "held", run the
    // conversion against the held file, and only then close the pipe that keeps its input open.
    hold.meanwhile = [&](pid_t, testing::Reader& r) {
        ::close(to_holder[0]);
        ASSERT_TRUE(r.wait_for("held"));
        refused = run_kolvex(dir, {"a.pcx", "b.pcx"});
        ::close(to_holder[1]);
    };
    std::vector<std::string> words = emulator();
    words.push_back(holder);
    (void)testing::spawn(words, dir, hold);
    EXPECT_EQ(refused.out, kBanner + "\nKann Graustufenbild \"B.PCX\" nicht \x94" "ffnen");
    EXPECT_EQ(refused.code, 4);
    EXPECT_EQ(read_file(dir / "b.pcx"), input()) << "the held image was touched";
}

TEST_F(Cli, ConvertsTheShippedSampleToItsGoldenDigest)
{
    const std::string examples = KOLVEX_EXAMPLES;
    const Ran r = run_kolvex(dir, {examples + "/sample.pcx", "grey.pcx"});
    EXPECT_EQ(r.code, 0);
    // The echo contains the path of the examples folder, so the text is compared from its end.
    EXPECT_TRUE(r.out.ends_with("\r100% konvertiert\nFertig.\n"));
    // The digest was checked by hand once against the pixel-by-pixel rule.
    std::ifstream golden(examples + "/sample-grey.sha256");
    // Extraction stops at the first blank, so a file name after the digest would be ignored. A
    // golden file that cannot be read leaves this empty, and the comparison fails.
    std::string digest;
    golden >> digest;
    EXPECT_EQ(testing::sha256_hex(read_file(dir / "grey.pcx")), digest);
}

} // namespace
} // namespace kolvex
