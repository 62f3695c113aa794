// What happens around the conversion: wildcards that hand an image over as
// the output, signals, limits, closed or shared standard descriptors, two
// runs on one output. Each row sets the situation up, runs the program and
// says what the messages, the exit and the output must then be; the input is
// always left as it was.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>

#include "e2e/cli_fixture.h"
#include "support/rows.h"

namespace kolvex {
namespace {

using namespace e2e;
namespace fs = std::filesystem;
using testing::Bytes;

using testing::Observed;
using testing::Reader;
using testing::Start;

void limit(int resource, rlim_t bytes)
{
    const struct rlimit l {bytes, bytes};
    ::setrlimit(resource, &l);
}

// Waits until the file has the given size at least (an image half written).
bool grows_to(const fs::path& p, std::uintmax_t size)
{
    for (int i = 0; i < 2000; ++i) {
        std::error_code ec;
        if (fs::file_size(p, ec) >= size && !ec) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// A wide image fed slowly through a FIFO: the program converts what has come
// and waits for more, with a part of its output on disk.
struct SlowInput {
    static constexpr unsigned kWidth = 8192, kHeight = 4096, kBpl = kWidth / 8;
    static Bytes head() { return testing::header_bytes(testing::mono_header(kWidth, kHeight, kBpl)); }
    // Rows of literals that give many different levels, so the output does
    // not shrink to runs and soon fills its buffer.
    static Bytes rows(unsigned count)
    {
        Bytes b(std::size_t{count} * 4 * kBpl);
        std::uint32_t x = 12345;
        for (auto& v : b) {
            x = x * 1103515245U + 12345U;
            v = static_cast<std::uint8_t>((x >> 16) % 0xC0);
        }
        return b;
    }
};

// Feeds the FIFO from the test while the program reads it; the writer stays
// open until the program is gone, so the program waits for more.
//
// The writer is there before the program can read: a program that opens
// the FIFO without waiting for a writer (Wine does) and reads before one
// came would see the end of an empty input. So the test holds the FIFO open
// for reading too, which lets its writer open at once, puts the first bytes
// in, and lets go of its own reading end only once the program has taken
// some of them; from then on a program that has gone ends the feeding. A
// program that never reads (or never started) fails the case within a
// minute instead of hanging it.
void feed(const fs::path& fifo, const Bytes& bytes, int& keep_open)
{
    (void)std::signal(SIGPIPE, SIG_IGN); // a program that has gone ends the feeding, not the test
    const int placeholder = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK); // Linux opens a FIFO so at once
    keep_open = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (placeholder < 0 || keep_open < 0) {
        ADD_FAILURE() << "the input FIFO cannot be opened for writing";
        return;
    }
    ::fcntl(keep_open, F_SETFL, ::fcntl(keep_open, F_GETFL) & ~O_NONBLOCK);
    const std::size_t first = std::min<std::size_t>(bytes.size(), 4096); // well within a pipe's buffer
    if (::write(keep_open, bytes.data(), first) != static_cast<ssize_t>(first)) {
        ADD_FAILURE() << "the input FIFO takes no bytes";
        ::close(placeholder);
        return;
    }
    int waiting = static_cast<int>(first);
    for (int i = 0; i < 12000 && waiting == static_cast<int>(first); ++i) {
        if (::ioctl(placeholder, FIONREAD, &waiting) != 0) {
            break;
        }
        if (waiting == static_cast<int>(first)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ::close(placeholder);
    if (waiting == static_cast<int>(first)) {
        ADD_FAILURE() << "the program did not read its input within a minute";
        return;
    }
    std::size_t done = first;
    while (done < bytes.size()) {
        const ssize_t n = ::write(keep_open, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
}

// LD_PRELOAD splits its list at blanks and colons, so a library whose path
// holds one (a build in "/root/Kolvex Prüfung/k") is preloaded from a copy
// in a folder of the tests' own under /tmp, made once before any test runs
// (the children are forked from this process, and find the copies made).
class PreloadCopies : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const char* library : {KOLVEX_FLOCK_EIO, KOLVEX_FLOCK_SLOW, KOLVEX_FILE_FAULTS}) {
            const std::string path = library;
            if (path.find_first_of(" :") == std::string::npos) {
                continue;
            }
            if (folder_.empty()) {
                char tmpl[] = "/tmp/kolvex-preload-XXXXXX";
                ASSERT_NE(::mkdtemp(tmpl), nullptr);
                folder_ = tmpl;
            }
            const fs::path copy = folder_ / fs::path(path).filename();
            fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
            copies_.emplace_back(path, copy.string());
        }
    }
    void TearDown() override
    {
        if (!folder_.empty()) {
            fs::remove_all(folder_);
        }
    }
    // The path to preload the library from.
    static const char* of(const char* library)
    {
        for (const auto& [original, copy] : copies_) {
            if (original == library) {
                return copy.c_str();
            }
        }
        return library;
    }

private:
    fs::path folder_;
    static inline std::vector<std::pair<std::string, std::string>> copies_;
};
[[maybe_unused]] ::testing::Environment* const g_preload_copies = ::testing::AddGlobalTestEnvironment(new PreloadCopies);

// Loads a library into the program before any other; a sanitized build's
// runtime is told that this is meant.
void preload(const char* library)
{
    ::setenv("LD_PRELOAD", PreloadCopies::of(library), 1);
    ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
}

enum class Left { absent, untouched, grey_of_a, empty, bytes, no_file };

struct Case {
    const char* what;
    std::function<void(const fs::path&)> setup = {}; // after the output is made
    std::function<Start(const fs::path&)> start;
    std::string shown = {};           // standard output ends so; after a signal, it holds this somewhere
    std::string err = {};             // standard error, exactly
    int code = -1;                    // or -1 for a signal
    int signal = 0;                   // that signal
    const char* output = "out.pcx";   // the file to look at afterwards (nullptr: none)
    bool output_exists = true;        // it holds some bytes that are no PCX image before the run
    Left left = Left::untouched;
    std::size_t size = 0;             // for Left::bytes
    bool held_by_another_run = false; // the output is locked while the program starts
    bool host_build_only = false;     // it loads a library built for the host into the program
    bool not_emulated = false;        // qemu-user keeps the real-time signals for itself and maps them
    std::function<void(const Observed&, const fs::path&)> also = {};
};

// A fault of one named file in the program (see file_faults.cpp): KIND is
// read or fstat; after: the bytes a read may still give.
void fault(const char* file, const char* kind, long long after = 0)
{
    preload(KOLVEX_FILE_FAULTS);
    ::setenv("KOLVEX_FAULT_FILE", file, 1);
    ::setenv("KOLVEX_FAULT", kind, 1);
    ::setenv("KOLVEX_FAULT_AFTER", std::to_string(after).c_str(), 1);
}

// A dithered picture of kolvex_fixture's, side by side: started without a
// shell, so that no blank or other character in the path matters.
void make_picture(const char* picture, int side, const fs::path& file)
{
    const std::string n = std::to_string(side);
    const Observed o = testing::spawn({KOLVEX_FIXTURE, "--picture", picture, "--dither", "diffusion", n, n, file.string()},
                                      file.parent_path(), Start{});
    ASSERT_EQ(o.code, 0) << o.err;
}

// What a failing row prints of itself: its words.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

// A whole PCX header, as another program might have written it.
Bytes foreign_header(std::uint8_t version, std::uint8_t bits_per_pixel = 1)
{
    PcxHeader h = testing::mono_header(64, 64, 8);
    h.Version = version;
    h.BitsPerPixel = bits_per_pixel;
    return testing::header_bytes(h);
}

// The test's end of an input FIFO, open while the program runs.
int g_fifo_writer = -1;

// The rows, each a named case of its own: Surroundings/EveryCase.Row/NAME,
// the name made from the row's words.
class EveryCase : public Cli, public ::testing::WithParamInterface<Case> {
public:
    static std::vector<Case> rows();
};

std::vector<Case> EveryCase::rows()
{
    const Bytes grey_of_a = expected_output(kRamp);
    const std::string grey_text(grey_of_a.begin(), grey_of_a.end());
    const std::string done = kTwoRows + "\nFertig.\n";
    const std::string cannot_write = "\nKann Graustufenbild \"OUT.PCX\" nicht schreiben";
    const std::string cannot_open = "\nKann Graustufenbild \"OUT.PCX\" nicht \x94" "ffnen";
    const auto other = [](const char* name) {
        return "\nGraustufenbild \"" + std::string(name) + "\" ist ein anderes PCX-Bild und wird nicht \x81" "berschrieben";
    };
    const auto plain = [](std::vector<std::string> args) {
        return [args](const fs::path&) { return Start{args, {}, {}, false}; };
    };
    const auto holding = [](Bytes bytes) { return [bytes](const fs::path& d) { write_file(d / "out.pcx", bytes); }; };

    // Interrupted while the input is still arriving, once the output has a
    // part of the image on disk (`grown` bytes more than it had).
    const auto interrupted = [](int sig, const char* output, const char* on_disk,
                                            std::function<void()> in_child = {}) {
        return [sig, output, on_disk, in_child](const fs::path& d) {
            ::mkfifo((d / "in.fifo").c_str(), 0600);
            Start s{{"in.fifo", output}, in_child, {}, false};
            s.meanwhile = [sig, d, on_disk](pid_t pid, Reader&) {
                std::error_code ec;
                const std::uintmax_t had = fs::file_size(d / on_disk, ec);
                feed(d / "in.fifo", testing::concat(SlowInput::head(), SlowInput::rows(200)), g_fifo_writer);
                EXPECT_TRUE(grows_to(d / on_disk, (ec ? 0 : had) + 64 * 1024)) << "no part of the image reached the disk";
                ::kill(pid, sig);
            };
            return s;
        };
    };
    const std::string slow_echo = echo("IN.FIFO", "OUT.PCX") + "\r  0% konvertiert";
    // Standard output appends to log.txt, as `>> log.txt` makes it.
    const auto appending_to_log = [](const fs::path& d) {
        return [d] {
            const int fd = ::open((d / "log.txt").c_str(), O_WRONLY | O_APPEND);
            ::dup2(fd, 1);
            ::close(fd);
        };
    };
    const std::string log_before = "a line already in the log\n";
    const auto log_holds = [log_before](std::string rest) {
        return [log_before, rest](const Observed&, const fs::path& d) {
            const Bytes log = read_file(d / "log.txt");
            EXPECT_EQ(std::string(log.begin(), log.end()), log_before + rest);
        };
    };
    const auto make_log = [log_before](const fs::path& d) {
        write_file(d / "log.txt", Bytes(log_before.begin(), log_before.end()));
    };

    // A signal while the lock is being taken (the preloaded flock takes its
    // time and says when it has begun).
    const auto while_locking = [](int sig) {
        return [sig](const fs::path& d) {
            Start s{{"a.pcx", "out.pcx"}, [d] {
                        preload(KOLVEX_FLOCK_SLOW);
                        ::setenv("KOLVEX_FLOCK_BEGUN", (d / "begun").c_str(), 1);
                    },
                    {}, false};
            s.meanwhile = [sig, d](pid_t pid, Reader&) {
                for (int i = 0; i < 2000 && !fs::exists(d / "begun"); ++i) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                ::kill(pid, sig);
            };
            return s;
        };
    };
    const auto no_core = [] { limit(RLIMIT_CORE, 0); };
    const auto upper = [](std::string name) {
        for (char& c : name) {
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        return name;
    };
    // The image through another spelling of standard output, which appends to log.txt.
    const auto spelling = [appending_to_log, log_holds, make_log, grey_text, done, upper](const char* name) {
        return Case{.what = name, .setup = make_log,
                    .start = [appending_to_log, name](const fs::path& d) {
                        return Start{{"a.pcx", name}, appending_to_log(d), {}, false};
                    },
                    .err = kBanner + echo("A.PCX", upper(name)) + done, .code = 0, .output = nullptr,
                    .left = Left::no_file, .also = log_holds(grey_text)};
    };
    const auto dangling_link = [](const fs::path& d) {
        fs::remove(d / "out.pcx");
        fs::create_symlink("target.pcx", d / "out.pcx");
    };
    // Each ftruncate of out.pcx noted in log.txt.
    const auto noting_cuts = [](const fs::path& d) {
        return Start{{"a.pcx", "out.pcx"}, [d] {
                         fault("out.pcx", "none");
                         ::setenv("KOLVEX_FAULT_LOG", (d / "log.txt").c_str(), 1);
                     },
                     {}, false};
    };
    const auto link_stays = [](const Observed&, const fs::path& d) {
        EXPECT_TRUE(fs::is_symlink(d / "out.pcx")) << "the link went";
    };

    const Case cases[] = {
        {.what = "kolvex *.pcx: the second image is no output",
         .setup = [](const fs::path& d) {
             fs::copy_file(d / "a.pcx", d / "b.pcx", fs::copy_options::overwrite_existing);
             fs::copy_file(d / "a.pcx", d / "c.pcx");
         },
         .start = plain({"a.pcx", "b.pcx", "c.pcx"}), .shown = other("B.PCX"), .code = 4, .output = "b.pcx"},
        {.what = "an earlier grey result is replaced",
         .setup = holding(expected_output({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})),
         .start = plain({"a.pcx", "out.pcx"}), .shown = done, .code = 0, .left = Left::grey_of_a},
        {.what = "a file that is no PCX image is replaced", .start = plain({"a.pcx", "out.pcx"}), .shown = done,
         .code = 0, .left = Left::grey_of_a},
        // What another PCX image is: a whole header of Manufacturer 10 with a
        // version PCX writers use, or one this tool would convert.
        {.what = "a PCX image of version 0 is kept", .setup = holding(foreign_header(0)),
         .start = plain({"a.pcx", "out.pcx"}), .shown = other("OUT.PCX"), .code = 4},
        {.what = "a PCX image of version 2 is kept", .setup = holding(foreign_header(2)),
         .start = plain({"a.pcx", "out.pcx"}), .shown = other("OUT.PCX"), .code = 4},
        {.what = "a PCX image of version 3 is kept", .setup = holding(foreign_header(3)),
         .start = plain({"a.pcx", "out.pcx"}), .shown = other("OUT.PCX"), .code = 4},
        {.what = "a PCX image of version 4 is kept", .setup = holding(foreign_header(4)),
         .start = plain({"a.pcx", "out.pcx"}), .shown = other("OUT.PCX"), .code = 4},
        {.what = "a PCX image of version 5 is kept", .setup = holding(foreign_header(5)),
         .start = plain({"a.pcx", "out.pcx"}), .shown = other("OUT.PCX"), .code = 4},
        {.what = "an input this tool accepts, of version 0x6E, is kept", .setup = holding(foreign_header(0x6E)),
         .start = plain({"a.pcx", "out.pcx"}), .shown = other("OUT.PCX"), .code = 4},
        {.what = "version 6 with 8 bits per pixel is replaced", .setup = holding(foreign_header(6, 8)),
         .start = plain({"a.pcx", "out.pcx"}), .shown = done, .code = 0, .left = Left::grey_of_a},
        {.what = "a text that starts with a line feed is replaced",
         .setup = holding({'\n', 'n', 'o', 't', 'e', 's', '\n'}), .start = plain({"a.pcx", "out.pcx"}),
         .shown = done, .code = 0, .left = Left::grey_of_a},
        {.what = "a head shorter than a header is replaced",
         .setup = [](const fs::path& d) {
             Bytes head = foreign_header(5);
             head.resize(100);
             write_file(d / "out.pcx", head);
         },
         .start = plain({"a.pcx", "out.pcx"}), .shown = done, .code = 0, .left = Left::grey_of_a},
        {.what = "SIGINT while the input arrives", .start = interrupted(SIGINT, "out.pcx", "out.pcx"),
         .shown = slow_echo, .signal = SIGINT, .left = Left::absent},
        {.what = "SIGTERM while the input arrives", .start = interrupted(SIGTERM, "out.pcx", "out.pcx"),
         .shown = slow_echo, .signal = SIGTERM, .left = Left::absent},
        {.what = "SIGHUP while the input arrives", .start = interrupted(SIGHUP, "out.pcx", "out.pcx"),
         .shown = slow_echo, .signal = SIGHUP, .left = Left::absent},
        {.what = "SIGQUIT while the input arrives", .start = interrupted(SIGQUIT, "out.pcx", "out.pcx", no_core),
         .shown = slow_echo, .signal = SIGQUIT, .left = Left::absent},
        {.what = "SIGXCPU while the input arrives", .start = interrupted(SIGXCPU, "out.pcx", "out.pcx", no_core),
         .shown = slow_echo, .signal = SIGXCPU, .left = Left::absent},
        {.what = "SIGALRM while the input arrives", .start = interrupted(SIGALRM, "out.pcx", "out.pcx", no_core),
         .shown = slow_echo, .signal = SIGALRM, .left = Left::absent},
        {.what = "SIGUSR1 while the input arrives", .start = interrupted(SIGUSR1, "out.pcx", "out.pcx", no_core),
         .shown = slow_echo, .signal = SIGUSR1, .left = Left::absent},
        {.what = "SIGUSR2 while the input arrives", .start = interrupted(SIGUSR2, "out.pcx", "out.pcx", no_core),
         .shown = slow_echo, .signal = SIGUSR2, .left = Left::absent},
        {.what = "SIGVTALRM while the input arrives", .start = interrupted(SIGVTALRM, "out.pcx", "out.pcx", no_core),
         .shown = slow_echo, .signal = SIGVTALRM, .left = Left::absent},
        {.what = "SIGPROF while the input arrives", .start = interrupted(SIGPROF, "out.pcx", "out.pcx", no_core),
         .shown = slow_echo, .signal = SIGPROF, .left = Left::absent},
        {.what = "SIGPOLL while the input arrives", .start = interrupted(SIGPOLL, "out.pcx", "out.pcx", no_core),
         .shown = slow_echo, .signal = SIGPOLL, .left = Left::absent},
        {.what = "SIGPWR while the input arrives", .start = interrupted(SIGPWR, "out.pcx", "out.pcx", no_core),
         .shown = slow_echo, .signal = SIGPWR, .left = Left::absent},
        {.what = "SIGSTKFLT while the input arrives", .start = interrupted(SIGSTKFLT, "out.pcx", "out.pcx", no_core),
         .shown = slow_echo, .signal = SIGSTKFLT, .left = Left::absent},
        {.what = "SIGRTMIN while the input arrives", .start = interrupted(SIGRTMIN, "out.pcx", "out.pcx", no_core),
         .shown = slow_echo, .signal = SIGRTMIN, .left = Left::absent, .not_emulated = true},
        {.what = "SIGRTMAX while the input arrives", .start = interrupted(SIGRTMAX, "out.pcx", "out.pcx", no_core),
         .shown = slow_echo, .signal = SIGRTMAX, .left = Left::absent, .not_emulated = true},
        {.what = "a signal ignored at the start stays ignored",
         .start = [](const fs::path& d) {
             ::mkfifo((d / "in.fifo").c_str(), 0600);
             Start s{{"in.fifo", "out.pcx"}, [] { (void)std::signal(SIGUSR1, SIG_IGN); }, {}, false};
             s.meanwhile = [d](pid_t pid, Reader&) {
                 feed(d / "in.fifo", testing::concat(SlowInput::head(), SlowInput::rows(200)), g_fifo_writer);
                 EXPECT_TRUE(grows_to(d / "out.pcx", 64 * 1024));
                 ::kill(pid, SIGUSR1);
                 std::this_thread::sleep_for(std::chrono::milliseconds(100));
                 ::close(g_fifo_writer); // the rest of the image never comes
                 g_fifo_writer = -1;
             };
             return s;
         },
         .shown = "\nDas geditherte Bild ist unvollst\x84ndig", .code = 5, .left = Left::no_file,
         .also = [](const Observed&, const fs::path& d) {
             EXPECT_GT(fs::file_size(d / "out.pcx"), 64U * 1024) << "the rows that came are kept";
         }},
        {.what = "interrupted through a symbolic link to nothing: the target the run made goes, the link stays",
         .setup = dangling_link,
         .start = interrupted(SIGINT, "out.pcx", "target.pcx"), .shown = slow_echo, .signal = SIGINT,
         .output = "target.pcx", .output_exists = false, .left = Left::absent, .also = link_stays},
        {.what = "interrupted through a symbolic link to a file: the target is emptied, the link stays",
         .setup = [](const fs::path& d) {
             fs::remove(d / "out.pcx");
             fs::create_symlink("target.pcx", d / "out.pcx");
         },
         .start = interrupted(SIGINT, "out.pcx", "target.pcx"), .shown = slow_echo, .signal = SIGINT,
         .output = "target.pcx", .left = Left::empty, .also = link_stays},
        {.what = "interrupted through a hard link: no name keeps a half image",
         .setup = [](const fs::path& d) { fs::create_hard_link(d / "out.pcx", d / "other.pcx"); },
         .start = interrupted(SIGINT, "out.pcx", "out.pcx"), .shown = slow_echo, .signal = SIGINT,
         .left = Left::absent, .also = [](const Observed&, const fs::path& d) {
             EXPECT_EQ(fs::file_size(d / "other.pcx"), 0U) << "the other name shows a half image";
         }},
        {.what = "interrupted while waiting for another run's lock",
         .start = [](const fs::path&) {
             Start s{{"a.pcx", "out.pcx"}, {}, {}, false};
             s.meanwhile = [](pid_t pid, Reader& r) {
                 EXPECT_TRUE(r.wait_for(kBanner));
                 std::this_thread::sleep_for(std::chrono::milliseconds(300));
                 ::kill(pid, SIGINT);
             };
             return s;
         },
         .shown = kBanner, .signal = SIGINT, .held_by_another_run = true},
        {.what = "SIGTERM while the lock on a created output is taken: it goes again",
         .start = while_locking(SIGTERM), .shown = kBanner, .signal = SIGTERM, .output_exists = false,
         .left = Left::absent, .host_build_only = true},
        {.what = "SIGINT while the lock on a created output is taken: it goes again",
         .start = while_locking(SIGINT), .shown = kBanner, .signal = SIGINT, .output_exists = false,
         .left = Left::absent, .host_build_only = true},
        {.what = "no descriptor left for the guard: refused, and the created file goes again",
         .start = [](const fs::path&) {
             return Start{{"a.pcx", "out.pcx"}, [] { limit(RLIMIT_NOFILE, 5); }, {}, false};
         },
         .shown = cannot_open, .code = 4, .output_exists = false, .left = Left::absent},
        {.what = "the lock fails (EIO) through a symbolic link to nothing: the target the run made goes",
         .setup = dangling_link,
         .start = [](const fs::path&) {
             return Start{{"a.pcx", "out.pcx"}, [] { preload(KOLVEX_FLOCK_EIO); }, {}, false};
         },
         .shown = cannot_open, .code = 4, .output = "target.pcx", .output_exists = false, .left = Left::absent,
         .host_build_only = true, .also = link_stays},
        spelling("/dev//stdout"),
        spelling("//dev/stdout"),
        spelling("/dev/./stdout"),
        spelling("/dev/fd/./1"),
        spelling("/proc/self/fd/../fd/1"),
        spelling("/proc/thread-self/fd/1"),
        {.what = "kolvex a.pcx /dev//stdout >> log.txt, terminated: the log as it was", .setup = make_log,
         .start = [interrupted, appending_to_log](const fs::path& d) {
             return interrupted(SIGTERM, "/dev//stdout", "log.txt", appending_to_log(d))(d);
         },
         .signal = SIGTERM, .output = nullptr, .left = Left::no_file, .also = log_holds("")},
        {.what = "kolvex a.pcx /dev/stderr 2>> log.txt appends to the log", .setup = make_log,
         .start = [](const fs::path& d) {
             return Start{{"a.pcx", "/dev/stderr"}, [d] {
                              const int fd = ::open((d / "log.txt").c_str(), O_WRONLY | O_APPEND);
                              ::dup2(fd, 2);
                              ::close(fd);
                          },
                          {}, false};
         },
         .shown = kBanner + echo("A.PCX", "/DEV/STDERR") + done, .code = 0, .output = nullptr, .left = Left::no_file,
         .also = log_holds(grey_text)},
        {.what = "interrupted while a FIFO output waits for its reader",
         .setup = [](const fs::path& d) { ::mkfifo((d / "out.fifo").c_str(), 0600); },
         .start = [](const fs::path&) {
             Start s{{"a.pcx", "out.fifo"}, {}, {}, false};
             s.meanwhile = [](pid_t pid, Reader& r) {
                 EXPECT_TRUE(r.wait_for(kBanner));
                 std::this_thread::sleep_for(std::chrono::milliseconds(200));
                 ::kill(pid, SIGINT);
             };
             return s;
         },
         .shown = kBanner, .signal = SIGINT, .output = nullptr, .left = Left::no_file},
        {.what = "the lock fails (EIO) on an output the run created: it goes again",
         .start = [](const fs::path&) {
             return Start{{"a.pcx", "out.pcx"}, [] { preload(KOLVEX_FLOCK_EIO); }, {}, false};
         },
         .shown = cannot_open, .code = 4, .output_exists = false, .left = Left::absent, .host_build_only = true},
        {.what = "the lock fails (EIO) on an output that was there: it stays",
         .start = [](const fs::path&) {
             return Start{{"a.pcx", "out.pcx"}, [] { preload(KOLVEX_FLOCK_EIO); }, {}, false};
         },
         .shown = cannot_open, .code = 4, .host_build_only = true},
        {.what = "a file-size limit: no half image is left",
         .start = [](const fs::path&) {
             return Start{{std::string(KOLVEX_EXAMPLES) + "/sample.pcx", "out.pcx"}, [] { limit(RLIMIT_FSIZE, 1024); },
                          {}, false};
         },
         .shown = cannot_write, .code = 4, .left = Left::absent},
        {.what = "a file-size limit through a hard link: the other name is emptied",
         .setup = [](const fs::path& d) { fs::create_hard_link(d / "out.pcx", d / "other.pcx"); },
         .start = [](const fs::path&) {
             return Start{{std::string(KOLVEX_EXAMPLES) + "/sample.pcx", "out.pcx"}, [] { limit(RLIMIT_FSIZE, 1024); },
                          {}, false};
         },
         .shown = cannot_write, .code = 4, .left = Left::absent, .also = [](const Observed&, const fs::path& d) {
             EXPECT_EQ(fs::file_size(d / "other.pcx"), 0U);
         }},
        {.what = "a memory limit and 255 planes of 65535 bytes",
         .setup = [](const fs::path& d) {
             write_file(d / "h.pcx",
                        testing::concat(testing::header_bytes(testing::mono_header(16, 8, 65535, 255)), {0x00, 0x01}));
         },
         .start = [](const fs::path&) {
             return Start{{"h.pcx", "out.pcx"}, [] {
                              if (kMeasuresMemory) {
                                  limit(RLIMIT_AS, 16 << 20);
                              }
                          },
                          {}, false};
         },
         .shown = kTwoRows + "\nDas geditherte Bild ist unvollst\x84ndig", .code = 5, .left = Left::bytes,
         .size = 128 + 2 * 4 * 2 * (16383 / 63 + 1)},
        {.what = "standard input and output closed",
         .start = [](const fs::path&) {
             return Start{{"a.pcx", "out.pcx"}, [] {
                              ::close(0);
                              ::close(1);
                          },
                          {}, false};
         },
         .code = 0, .left = Left::grey_of_a},
        {.what = "all three standard descriptors closed",
         .start = [](const fs::path&) {
             return Start{{"a.pcx", "out.pcx"}, [] {
                              ::close(0);
                              ::close(1);
                              ::close(2);
                          },
                          {}, false};
         },
         .code = 0, .left = Left::grey_of_a},
        {.what = "the image on standard output, into a pipe", .start = plain({"a.pcx", "/dev/stdout"}),
         .err = kBanner + echo("A.PCX", "/DEV/STDOUT") + done, .code = 0, .output = nullptr, .left = Left::no_file,
         .also = [grey_text](const Observed& o, const fs::path&) { EXPECT_EQ(o.out, grey_text); }},
        {.what = "the image and standard error on one pipe",
         .start = [](const fs::path&) { return Start{{"a.pcx", "/dev/stdout"}, {}, {}, true}; }, .code = 0,
         .output = nullptr, .left = Left::no_file,
         .also = [grey_text](const Observed& o, const fs::path&) { EXPECT_EQ(o.out, grey_text); }},
        {.what = "kolvex a.pcx /dev/stdout >> log.txt appends to the log", .setup = make_log,
         .start = [appending_to_log](const fs::path& d) {
             return Start{{"a.pcx", "/dev/stdout"}, appending_to_log(d), {}, false};
         },
         .err = kBanner + echo("A.PCX", "/DEV/STDOUT") + done, .code = 0, .output = nullptr, .left = Left::no_file,
         .also = log_holds(grey_text)},
        // A read that fails is no short file: what cannot be read cannot be
        // judged, and someone's scan under the output's name is kept.
        {.what = "the output's head cannot be read: another PCX image is kept",
         .setup = holding(foreign_header(5)),
         .start = [](const fs::path&) {
             return Start{{"a.pcx", "out.pcx"}, [] { fault("out.pcx", "read"); }, {}, false};
         },
         .shown = cannot_open, .code = 4, .host_build_only = true},
        {.what = "fstat fails right after the create: the created file goes",
         .start = [](const fs::path&) {
             return Start{{"a.pcx", "out.pcx"}, [] { fault("out.pcx", "fstat"); }, {}, false};
         },
         .shown = cannot_open, .code = 4, .output_exists = false, .left = Left::absent, .host_build_only = true},
        // An output the run created is empty: cutting it would cost a flush
        // of the whole file at close on ext4. One that was there is cut.
        {.what = "a new output is never cut", .start = noting_cuts, .shown = done, .code = 0, .output_exists = false,
         .left = Left::grey_of_a, .host_build_only = true,
         .also = [](const Observed&, const fs::path& d) {
             EXPECT_FALSE(fs::exists(d / "log.txt")) << "the new output was cut";
         }},
        {.what = "an output that was there is cut", .start = noting_cuts, .shown = done, .code = 0,
         .left = Left::grey_of_a, .host_build_only = true,
         .also = [](const Observed&, const fs::path& d) {
             EXPECT_TRUE(fs::exists(d / "log.txt")) << "the old output was not cut";
         }},
        // A standard stream closed when the run began was opened on the
        // null device since: it is no output, or the image would vanish.
        {.what = "kolvex a.pcx /dev/stdout with standard output closed",
         .start = [](const fs::path&) { return Start{{"a.pcx", "/dev/stdout"}, [] { ::close(1); }, {}, false}; },
         .err = kBanner + "\nKann Graustufenbild \"/DEV/STDOUT\" nicht \x94" "ffnen",
         .code = 4, .output = nullptr, .left = Left::no_file},
        {.what = "kolvex a.pcx /dev/fd/1 with standard output closed",
         .start = [](const fs::path&) { return Start{{"a.pcx", "/dev/fd/1"}, [] { ::close(1); }, {}, false}; },
         .err = kBanner + "\nKann Graustufenbild \"/DEV/FD/1\" nicht \x94" "ffnen",
         .code = 4, .output = nullptr, .left = Left::no_file},
        {.what = "kolvex a.pcx /dev/stderr with standard error closed",
         .start = [](const fs::path&) { return Start{{"a.pcx", "/dev/stderr"}, [] { ::close(2); }, {}, false}; },
         .shown = kBanner + "\nKann Graustufenbild \"/DEV/STDERR\" nicht \x94" "ffnen",
         .code = 4, .output = nullptr, .left = Left::no_file},
        {.what = "kolvex a.pcx /dev/stdout with standard output and error closed",
         .start = [](const fs::path&) {
             return Start{{"a.pcx", "/dev/stdout"}, [] {
                              ::close(1);
                              ::close(2);
                          },
                          {}, false};
         },
         .code = 4, .output = nullptr, .left = Left::no_file},
        {.what = "kolvex a.pcx /dev/fd/1 >> log.txt, interrupted: the log as it was", .setup = make_log,
         .start = [interrupted, appending_to_log](const fs::path& d) {
             return interrupted(SIGINT, "/dev/fd/1", "log.txt", appending_to_log(d))(d);
         },
         .signal = SIGINT, .output = nullptr, .left = Left::no_file, .also = log_holds("")},
    };
    return {std::begin(cases), std::end(cases)};
}

TEST_P(EveryCase, Row)
{
    KOLVEX_POSIX_ONLY();
    const Case& c = GetParam();
    SCOPED_TRACE(c.what);
    const Bytes grey_of_a = expected_output(kRamp);
    const Bytes prior = {'o', 'l', 'd', ' ', 'b', 'y', 't', 'e', 's'}; // no PCX image
    if (c.host_build_only && program_under_test() != KOLVEX_BINARY) {
        GTEST_SKIP() << "not against another build";
    }
    if (c.not_emulated && emulated()) {
        GTEST_SKIP() << "not under an emulator";
    }
    for (const char* name : {"b.pcx", "c.pcx", "out.pcx", "other.pcx", "target.pcx", "in.fifo", "out.fifo", "h.pcx", "log.txt", "begun"}) {
        fs::remove(dir / name);
    }
    if (c.output != nullptr && c.output_exists) {
        write_file(dir / c.output, prior);
    }
    if (c.setup) {
        c.setup(dir);
    }
    int held = -1;
    if (c.held_by_another_run) {
        held = ::open((dir / c.output).c_str(), O_RDONLY);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);
    }
    const Bytes before = c.output != nullptr && fs::exists(dir / c.output) ? read_file(dir / c.output) : Bytes{};
    const Observed o = spawn(dir, c.start(dir));
    if (held >= 0) {
        ::close(held);
    }
    if (g_fifo_writer >= 0) {
        ::close(g_fifo_writer);
        g_fifo_writer = -1;
    }
    EXPECT_TRUE(c.signal == 0 ? o.out.ends_with(c.shown) : o.out.find(c.shown) != std::string::npos)
        << o.out.substr(0, 300);
    if (c.signal == 0) {
        EXPECT_EQ(o.err, c.err);
    }
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.signal, c.signal);
    if (c.also) {
        c.also(o, dir);
    }
    const fs::path out = dir / (c.output != nullptr ? c.output : "none");
    switch (c.left) {
    case Left::no_file:
        break;
    case Left::absent:
        EXPECT_FALSE(fs::exists(fs::symlink_status(out)));
        break;
    case Left::untouched:
        EXPECT_EQ(read_file(out), before);
        break;
    case Left::grey_of_a:
        EXPECT_EQ(read_file(out), grey_of_a);
        break;
    case Left::empty:
        EXPECT_TRUE(fs::exists(out));
        EXPECT_EQ(fs::file_size(out), 0U);
        break;
    case Left::bytes:
        EXPECT_EQ(fs::file_size(out), c.size);
        break;
    }
    EXPECT_EQ(read_file(dir / "a.pcx"), input());
}

// A row's words as a test's name: letters and digits, each word begun in
// capitals; a slash, a dot and a star spelt out, so that the spellings of
// standard output stay apart.
std::string row_name(const ::testing::TestParamInfo<Case>& info)
{
    std::string name;
    bool word_start = true;
    for (const char* p = info.param.what; *p != '\0'; ++p) {
        const char ch = *p;
        const char* spelt = ch == '/' ? "Slash" : ch == '.' ? "Dot" : ch == '*' ? "Star" : nullptr;
        if (spelt != nullptr) {
            name += spelt;
            word_start = true;
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')) {
            name += word_start && ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
            word_start = false;
        } else {
            word_start = true;
        }
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Surroundings, EveryCase, ::testing::ValuesIn(EveryCase::rows()), row_name);

class Surroundings : public Cli {};

// A read of the input that fails after K bytes, for every K short of its
// end: at the header or in the data, the same end as an input that cannot
// be opened (exit 3, "nicht lesen"), and the output goes as after an
// interrupt. An input that merely ends early is exit 5 (the cut rows of
// the image table).
TEST_F(Surroundings, AReadErrorOnTheInputIsNoEndOfIt)
{
    KOLVEX_POSIX_ONLY();
    if (program_under_test() != KOLVEX_BINARY) {
        GTEST_SKIP() << "it loads a library built for the host into the program";
    }
    const std::size_t size = input().size();
    for (std::size_t k = 0; k < size; ++k) {
        SCOPED_TRACE("the read fails after " + std::to_string(k) + " bytes");
        write_file(dir / "out.pcx", {'o', 'l', 'd'});
        const Observed o =
            spawn(dir, Start{{"a.pcx", "out.pcx"}, [k] { fault("a.pcx", "read", static_cast<long long>(k)); }, {}, false});
        EXPECT_TRUE(o.out.ends_with("\nKann gedithertes Bild \"A.PCX\" nicht lesen")) << o.out;
        EXPECT_EQ(o.code, 3);
        EXPECT_EQ(o.err, "");
        EXPECT_FALSE(fs::exists(dir / "out.pcx")) << "the output stayed (" << fs::file_size(dir / "out.pcx") << " bytes)";
        EXPECT_EQ(read_file(dir / "a.pcx"), input());
    }
}

// Every memory limit, in steps of 8 KiB, from the lowest at which the
// loader starts the program (below it: exit code 127, before the program)
// to the first at which it converts: out of memory anywhere, before the
// console is there as well as in the run, ends by exit code 4 and the
// program's own message, never by a signal or the C++ runtime's words.
TEST_F(Surroundings, AnyMemoryLimitEndsByAnExitCode)
{
    KOLVEX_POSIX_ONLY();
    if (!kMeasuresMemory) {
        GTEST_SKIP() << "a sanitized build's shadow memory does not fit any small limit";
    }
    int converted_at = 0, started_at = 0;
    for (rlim_t kb = 1024; kb < 64 * 1024 && converted_at == 0; kb += 8) {
        SCOPED_TRACE("a limit of " + std::to_string(kb) + " KiB");
        fs::remove(dir / "out.pcx");
        const Observed o = spawn(dir, Start{{"a.pcx", "out.pcx"}, [kb] { limit(RLIMIT_AS, kb << 10); }, {}, false});
        ASSERT_EQ(o.signal, 0) << o.err;
        if (o.code == 127) {
            EXPECT_EQ(started_at, 0) << "the loader failed again above a limit at which the program ran";
            continue;
        }
        started_at = started_at == 0 ? static_cast<int>(kb) : started_at;
        if (o.code == 0) {
            converted_at = static_cast<int>(kb);
            break;
        }
        EXPECT_EQ(o.code, 4);
        EXPECT_TRUE(o.out.ends_with("\nNicht genug Speicher f\x81r das Bild")) << o.out;
        EXPECT_EQ(o.err, "");
        EXPECT_TRUE(!fs::exists(dir / "out.pcx") || fs::file_size(dir / "out.pcx") == 0) << "no half image";
    }
    EXPECT_GT(converted_at, 0) << "it never converted";
    std::printf("the program starts from %d KiB and converts from %d KiB\n", started_at, converted_at);
}

TEST_F(Surroundings, NoMemoryForTheStoresIsAMessageNotACrash)
{
    KOLVEX_POSIX_ONLY();
    if (!kMeasuresMemory) {
        GTEST_SKIP() << "a sanitized build's shadow memory does not fit any small limit";
    }
    // The smallest address space, in steps of 128 KiB, in which the small
    // image converts (below it the program may not even start); a line of
    // 65535 bytes needs stores of some 600 KiB more than that.
    rlim_t space = 1 << 20;
    const auto limited = [&space] { limit(RLIMIT_AS, space); };
    for (; space < (64U << 20); space += 128 << 10) {
        if (spawn(dir, Start{{"a.pcx", "out.pcx"}, limited, {}, false}).code == 0) {
            break;
        }
    }
    write_file(dir / "w.pcx", testing::concat(testing::header_bytes(testing::mono_header(65535, 8, 65535)), {0x01}));
    write_file(dir / "out.pcx", Bytes(100, 0x55));
    const Observed o = spawn(dir, Start{{"w.pcx", "out.pcx"}, limited, {}, false});
    EXPECT_EQ(o.out, kBanner + echo("W.PCX", "OUT.PCX") + "\nNicht genug Speicher f\x81r das Bild");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.code, 4);
    EXPECT_EQ(fs::file_size(dir / "out.pcx"), 0U) << "no half image";
}

TEST_F(Surroundings, AWildcardNeverReplacesAnotherImage)
{
    // The wildcard case alone, for every platform: the second scan is no output.
    fs::copy_file(dir / "a.pcx", dir / "b.pcx");
    const Ran r = run_kolvex(dir, {"a.pcx", "b.pcx", "a.pcx"});
    EXPECT_EQ(r.out, kBanner + "\nGraustufenbild \"B.PCX\" ist ein anderes PCX-Bild und wird nicht \x81" "berschrieben");
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(read_file(dir / "b.pcx"), input());
    ASSERT_EQ(run_kolvex(dir, {"a.pcx", "grey.pcx"}).code, 0);
    EXPECT_EQ(run_kolvex(dir, {"a.pcx", "grey.pcx"}).code, 0) << "an earlier result is replaced";
}

TEST_F(Surroundings, TwoRunsOnOneOutputNeverMix)
{
    // Two different images into one output at the same time, 20 times: the
    // result is always one of them, whole. They are large enough that each
    // run writes its output in many pieces.
    Bytes grey[2];
    const char* const pictures[2] = {"grain", "rings"};
    for (int i = 0; i < 2; ++i) {
        const std::string name = std::string(pictures[i]) + ".pcx";
        make_picture(pictures[i], 2048, dir / name);
        ASSERT_EQ(run_kolvex(dir, {name, "grey.pcx"}).code, 0);
        grey[i] = read_file(dir / "grey.pcx");
    }
    int seen[2] = {0, 0};
    for (int round = 0; round < 20; ++round) {
        Observed first, second;
        std::thread other([&] { second = spawn(dir, Start{{"rings.pcx", "same.pcx"}, {}, {}, false}); });
        first = spawn(dir, Start{{"grain.pcx", "same.pcx"}, {}, {}, false});
        other.join();
        EXPECT_EQ(first.code, 0) << "round " << round << ": " << first.out << first.err;
        EXPECT_EQ(second.code, 0) << "round " << round << ": " << second.out << second.err;
        const Bytes result = read_file(dir / "same.pcx");
        EXPECT_TRUE(result == grey[0] || result == grey[1]) << "round " << round << ": neither image";
        seen[0] += result == grey[0] ? 1 : 0;
        seen[1] += result == grey[1] ? 1 : 0;
    }
    std::printf("left: grain %d times, rings %d times\n", seen[0], seen[1]);
}

// Two runs writing to one standard output that the shell opened once
// ({ kolvex a /dev/stdout & kolvex b /dev/stdout & wait; } >> all.pcx): they
// share one open file, and still take turns.
TEST_F(Surroundings, TwoRunsOnOneSharedStandardOutputTakeTurns)
{
    KOLVEX_POSIX_ONLY();
    Bytes grey[2];
    const char* const pictures[2] = {"grain", "rings"};
    for (int i = 0; i < 2; ++i) {
        const std::string name = std::string(pictures[i]) + ".pcx";
        make_picture(pictures[i], 4096, dir / name);
        ASSERT_EQ(run_kolvex(dir, {name, "grey.pcx"}).code, 0);
        grey[i] = read_file(dir / "grey.pcx");
        ASSERT_GT(grey[i].size(), 4U << 16) << "many writes of the output's buffer";
    }
    const Bytes before = {'l', 'o', 'g', '\n'};
    const auto onto = [](int fd) { return [fd] { ::dup2(fd, 1); }; };
    for (int round = 0; round < 3; ++round) {
        write_file(dir / "all.pcx", before);
        const int shared = ::open((dir / "all.pcx").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        Observed first, second;
        std::thread other([&] { second = spawn(dir, Start{{"rings.pcx", "/dev/stdout"}, onto(shared), {}, false}); });
        first = spawn(dir, Start{{"grain.pcx", "/dev/stdout"}, onto(shared), {}, false});
        other.join();
        ::close(shared);
        EXPECT_EQ(first.code, 0) << first.err;
        EXPECT_EQ(second.code, 0) << second.err;
        const Bytes all = read_file(dir / "all.pcx");
        EXPECT_TRUE(all == testing::concat(before, testing::concat(grey[0], grey[1])) ||
                    all == testing::concat(before, testing::concat(grey[1], grey[0])))
            << "round " << round << ": the images mixed (" << all.size() << " bytes)";
    }

    // The first run is interrupted while the second waits for it: the
    // second's image is whole after the log's start.
    write_file(dir / "all.pcx", before);
    ::mkfifo((dir / "in.fifo").c_str(), 0600);
    const int shared = ::open((dir / "all.pcx").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    int fifo_writer = -1;
    Observed slow, waiting;
    Start a{{"in.fifo", "/dev/stdout"}, onto(shared), {}, false};
    a.meanwhile = [&](pid_t pid, Reader&) {
        feed(dir / "in.fifo", testing::concat(SlowInput::head(), SlowInput::rows(200)), fifo_writer);
        EXPECT_TRUE(grows_to(dir / "all.pcx", before.size() + 64 * 1024));
        std::thread b([&] { waiting = spawn(dir, Start{{"rings.pcx", "/dev/stdout"}, onto(shared), {}, false}); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::kill(pid, SIGTERM);
        b.join();
    };
    slow = spawn(dir, a);
    ::close(fifo_writer);
    ::close(shared);
    EXPECT_EQ(slow.signal, SIGTERM);
    EXPECT_EQ(waiting.code, 0) << waiting.err;
    EXPECT_TRUE(read_file(dir / "all.pcx") == testing::concat(before, grey[1])) << "the waiting run's image is not whole";
}

// Ctrl-C on Windows, where the console handler runs on a thread of its
// own (a SIGINT to the Wine process raises it so): nothing the main thread
// writes follows the roll-back, and a run waiting for the lock of one that
// is interrupted still writes its own whole image.
TEST_F(Surroundings, InterruptsAsWindowsHasThem)
{
    if (!windows_target()) {
        GTEST_SKIP() << "Windows only: its console handler's thread, its deletion";
    }
    const int kInterrupted = 0x3A; // STATUS_CONTROL_C_EXIT, as Wine hands it on
    int fifo_writer = -1;
    const auto slow = [&](const std::string& program, const fs::path& output,
                          std::function<void(pid_t)> then) {
        fs::remove(dir / "in.fifo");
        ::mkfifo((dir / "in.fifo").c_str(), 0600);
        Start s{{"in.fifo", output.filename().string()}, {}, {}, false};
        std::thread feeder;
        s.meanwhile = [&, output, then](pid_t pid, Reader&) {
            // Fed while the signal comes, so that the program is still
            // converting and writing then.
            feeder = std::thread([&] {
                feed(dir / "in.fifo", testing::concat(SlowInput::head(), SlowInput::rows(1000)), fifo_writer);
            });
            EXPECT_TRUE(grows_to(output, 64 * 1024)) << "no part of the image reached the disk";
            then(pid);
        };
        std::vector<std::string> words = emulator();
        words.push_back(program);
        const Observed o = testing::spawn(words, dir, s);
        feeder.join(); // the program has gone: the feeding ends
        ::close(fifo_writer);
        fifo_writer = -1;
        return o;
    };

    // The handler held between cutting the file and ending the process (a
    // build of the program for this test): the other name stays empty.
    const char* held = std::getenv("KOLVEX_TEST_HELD_HANDLER");
    ASSERT_NE(held, nullptr) << "KOLVEX_TEST_HELD_HANDLER names kolvex_held_handler.exe";
    write_file(dir / "hl.pcx", Bytes(9, 'x'));
    fs::create_hard_link(dir / "hl.pcx", dir / "hl2.pcx");
    const Observed linked = slow(held, dir / "hl.pcx", [](pid_t pid) { ::kill(pid, SIGINT); });
    EXPECT_EQ(linked.code, kInterrupted) << linked.out;
    EXPECT_EQ(linked.out.find("Fertig."), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "hl.pcx"));
    EXPECT_EQ(fs::file_size(dir / "hl2.pcx"), 0U) << "a write followed the roll-back";

    // A second run waits for the lock of the first, which is interrupted.
    Observed waiting;
    const Observed first = slow(program_under_test(), dir / "two.pcx", [&](pid_t pid) {
        std::thread second([&] { waiting = spawn(dir, Start{{"a.pcx", "two.pcx"}, {}, {}, false}); });
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ::kill(pid, SIGINT);
        second.join();
    });
    EXPECT_EQ(first.code, kInterrupted);
    EXPECT_EQ(waiting.code, 0) << waiting.out;
    EXPECT_TRUE(waiting.out.ends_with("\nFertig.\n")) << waiting.out;
    ASSERT_TRUE(fs::exists(dir / "two.pcx")) << "Fertig., and no file";
    EXPECT_EQ(read_file(dir / "two.pcx"), expected_output(kRamp)) << "the waiting run's image is not whole";
    for (const auto& e : fs::directory_iterator(dir)) {
        EXPECT_FALSE(e.path().filename().string().starts_with("kolvex-rolled-back")) << "left: " << e.path();
    }
}

// Standard output is known as such without /proc to tell where a name
// leads, and written where no lock of the run's own can be taken.
TEST_F(Surroundings, StandardOutputWithoutProcOrTheRightToOpenItAgain)
{
    KOLVEX_POSIX_ONLY();
    const Bytes grey = expected_output(kRamp);
    const auto output_on = [](const fs::path& file) {
        return [file] {
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(fd, 1);
            ::close(fd);
        };
    };
    // A mount namespace whose /proc is an empty folder.
    const auto without_proc = [] {
        return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
               ::mount("none", "/proc", "tmpfs", 0, nullptr) == 0;
    };
    const pid_t probe = ::fork();
    if (probe == 0) {
        ::_exit(without_proc() ? 0 : 77);
    }
    int status = 0;
    ::waitpid(probe, &status, 0);
    if (!kSanitized && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        for (const char* name : {"/dev/stdout", "/dev//fd/./1"}) {
            SCOPED_TRACE(name);
            fs::remove(dir / "img.pcx");
            const std::function<void()> to_img = output_on(dir / "img.pcx");
            const Observed o = spawn(dir, Start{{"a.pcx", name}, [&] {
                                                   if (!without_proc()) {
                                                       ::_exit(77);
                                                   }
                                                   to_img();
                                               },
                                               {}, false});
            EXPECT_EQ(o.code, 0) << o.out;
            EXPECT_EQ(o.err, kBanner + echo("A.PCX", name == std::string("/dev/stdout") ? "/DEV/STDOUT" : "/DEV//FD/./1") +
                                 kTwoRows + "\nFertig.\n");
            EXPECT_EQ(read_file(dir / "img.pcx"), grey) << "the messages ran into the image";
        }
    } else {
        // (A sanitized build's runtime cannot start without /proc: it reads
        // its options and the leak check's threads there.)
        std::printf("%s: the run without /proc not tried\n",
                    kSanitized ? "a sanitized build" : "no mount namespace here");
    }

    // A log only root may open, handed to a run of nobody's.
    if (::geteuid() != 0) {
        std::printf("not root: the run of nobody's not tried\n");
        return;
    }
    const Bytes before = {'r', 'o', 'o', 't', '\n'};
    write_file(dir / "rootlog", before);
    ::chmod((dir / "rootlog").c_str(), 0600);
    ::chmod(dir.c_str(), 0755);
    ::chmod((dir / "a.pcx").c_str(), 0644);
    const std::function<void()> to_log = output_on(dir / "rootlog");
    // nobody runs a copy of the program in the test's own folder, which it
    // may enter: the build's may lie in a folder closed to others (a clone
    // in /root, or in a mktemp -d folder). (Where nobody cannot reach the
    // test's folder, a folder above it being closed to others, the run
    // cannot be tried.)
    const fs::path copy = dir / "kolvex-for-nobody";
    fs::copy_file(program_under_test(), copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    std::vector<std::string> words = emulator();
    words.push_back(copy.string());
    const Observed o = testing::spawn(words, dir, Start{{"a.pcx", "/dev/stdout"}, [&] {
                                            to_log();
                                            if (::setgid(65534) != 0 || ::setuid(65534) != 0 ||
                                                ::access(dir.c_str(), R_OK | X_OK) != 0) {
                                                ::_exit(77);
                                            }
                                        },
                                        {}, false});
    if (o.code == 77) {
        std::printf("the test's folder is closed to nobody here: the run of nobody's not tried\n");
        return;
    }
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_EQ(read_file(dir / "rootlog"), testing::concat(before, grey));
}

} // namespace
} // namespace kolvex
