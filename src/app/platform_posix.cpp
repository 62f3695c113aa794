// The platform on POSIX systems: descriptors, stat, flock and signals.
#include "app/platform.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvex::platform {
namespace {

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

bool same(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool write_fd(int fd, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// What the interrupt handler needs of the guarded output. Every field is
// written before the guard is armed, and the compiler is told not to move
// those writes past the arming (see guard_output). The descriptor comes
// first: tests/e2e/debugger_test.sh reads it at the store that arms.
struct Guard {
    int fd = -1;                // the guard's own descriptor of the output: valid after the run's is closed
    dev_t dev = 0;              // the output's device and file number, to know its name by
    ino_t ino = 0;
    off_t keep = 0;             // the length it is cut back to
    const char* path = nullptr; // the name removed where it names the output directly; none for standard output
};
Guard g_guard;
volatile std::sig_atomic_t g_armed = 0;

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Takes back what the run did to the guarded output: cut to the length it
// had (nothing, for a file the run creates or replaces), so that no name of
// it (a hard link, a symbolic link) shows a half image, then its name
// removed where the path names it directly. Only async-signal-safe calls.
void take_back(const Guard& g)
{
    if (g.fd < 0) {
        return;
    }
    if (::ftruncate(g.fd, g.keep) != 0) {
        // Nothing more can be done about it from here.
    }
    struct stat named {};
    if (g.path != nullptr && ::lstat(g.path, &named) == 0 && named.st_dev == g.dev && named.st_ino == g.ino) {
        (void)::unlink(g.path);
    }
}

extern "C" void on_interrupt(int sig)
{
    if (g_armed != 0) {
        g_armed = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        take_back(g_guard);
    }
    // End as the signal would have ended the process: by this signal, with
    // the others still held back, so that a second one cannot take its place.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    (void)::sigemptyset(&plain.sa_mask);
    (void)::sigaction(sig, &plain, nullptr);
    sigset_t only {};
    (void)::sigemptyset(&only);
    (void)::sigaddset(&only, sig);
    (void)::raise(sig); // pending until it is let through
    (void)::sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// The names by which a process's own standard output is reached.
bool names_standard_output(const char* path)
{
    return std::strcmp(path, "/dev/stdout") == 0 || std::strcmp(path, "/dev/fd/1") == 0 ||
           std::strcmp(path, "/proc/self/fd/1") == 0;
}

bool open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free descriptor is this one.
            const int null = ::open("/dev/null", O_RDWR);
            if (null != fd) {
                return false;
            }
        }
    }
    return true;
}

int fd_for(Messages where) { return where == Messages::standard_error ? STDERR_FILENO : STDOUT_FILENO; }

} // namespace

bool start_process()
{
    if (!open_standard_descriptors()) {
        return false;
    }
    (void)std::signal(SIGPIPE, SIG_IGN);
    (void)std::signal(SIGXFSZ, SIG_IGN);
    for (const int sig : kInterrupts) {
        struct sigaction current {};
        // An interrupt that the caller ignores (nohup, a background job) stays ignored.
        if (::sigaction(sig, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction handler {};
        handler.sa_handler = on_interrupt;
        (void)::sigemptyset(&handler.sa_mask);
        for (const int other : kInterrupts) {
            (void)::sigaddset(&handler.sa_mask, other);
        }
        (void)::sigaction(sig, &handler, nullptr);
    }
    return true;
}

void guard_output(const char* path, const File& output, const OutputOpening& how)
{
    forget_output();
    struct stat st {};
    if (::fstat(fd_of(output.native()), &st) != 0 || !S_ISREG(st.st_mode)) {
        return; // a device or a pipe: nothing of it to take back
    }
    Guard g;
    g.fd = ::fcntl(fd_of(output.native()), F_DUPFD_CLOEXEC, 3);
    if (g.fd < 0) {
        return;
    }
    g.dev = st.st_dev;
    g.ino = st.st_ino;
    g.keep = how.standard_output ? st.st_size : 0;
    g.path = how.standard_output ? nullptr : path;
    g_guard = g;
    // Every field in place before the handler may look at them.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_armed = 1;
}

void disarm_output()
{
    g_armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void discard_output()
{
    disarm_output();
    take_back(g_guard);
    forget_output();
}

void forget_output()
{
    disarm_output();
    if (g_guard.fd >= 0) {
        (void)::close(g_guard.fd);
    }
    g_guard = Guard{};
}

Messages messages_for(const char* output_path)
{
    struct stat output {}, out {}, err {};
    if (output_path == nullptr || ::stat(output_path, &output) != 0 || ::fstat(STDOUT_FILENO, &out) != 0 ||
        !same(output, out)) {
        return Messages::standard_output;
    }
    return ::fstat(STDERR_FILENO, &err) == 0 && same(output, err) ? Messages::nowhere : Messages::standard_error;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (is_open()) {
            (void)::close(fd_of(handle_));
        }
        handle_ = other.release();
    }
    return *this;
}

File::~File()
{
    if (is_open()) {
        (void)::close(fd_of(handle_));
    }
}

std::ptrdiff_t File::read(std::span<std::uint8_t> dst)
{
    for (;;) {
        const ssize_t n = ::read(fd_of(handle_), dst.data(), dst.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n;
    }
}

bool File::write_all(std::span<const std::uint8_t> bytes) { return write_fd(fd_of(handle_), bytes); }

bool File::truncate()
{
    struct stat st {};
    if (::fstat(fd_of(handle_), &st) != 0) {
        return false;
    }
    return !S_ISREG(st.st_mode) || ::ftruncate(fd_of(handle_), 0) == 0;
}

bool File::lock()
{
    struct stat st {};
    if (::fstat(fd_of(handle_), &st) != 0 || !S_ISREG(st.st_mode)) {
        return true;
    }
    while (::flock(fd_of(handle_), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL; // no locks here: go on without
        }
    }
    return true;
}

bool File::close()
{
    const int fd = fd_of(release());
    // After EINTR the descriptor is gone on Linux; what was written stays.
    return ::close(fd) == 0 || errno == EINTR;
}

bool File::same_file(const File& other) const
{
    struct stat a {}, b {};
    return ::fstat(fd_of(handle_), &a) == 0 && ::fstat(fd_of(other.handle_), &b) == 0 && same(a, b);
}

File open_input(const char* path)
{
    File f(::open(path, O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (f.is_open() && (::fstat(fd_of(f.native()), &st) != 0 || S_ISDIR(st.st_mode))) {
        return File();
    }
    return f;
}

File open_output(const char* path, OutputOpening& how)
{
    how = {};
    if (names_standard_output(path)) {
        // As the shell set it up: appending where it appends, never
        // truncated by this run.
        how.standard_output = true;
        return File(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3));
    }
    for (int tries = 0; tries < 100; ++tries) {
        File made(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (made.is_open()) {
            how.created = true;
            return made;
        }
        if (errno != EEXIST) {
            return File();
        }
        File existing(::open(path, O_WRONLY | O_CLOEXEC));
        if (existing.is_open() || errno != ENOENT) {
            return existing;
        }
        struct stat link {};
        if (::lstat(path, &link) == 0 && S_ISLNK(link.st_mode)) {
            // A symbolic link to nothing yet: its target is made, and the
            // link stays whatever becomes of the run.
            return File(::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
        }
        // Removed in between: make it after all.
    }
    return File();
}

bool names_file(const char* path, const File& file)
{
    struct stat named {}, open {};
    return ::stat(path, &named) == 0 && ::fstat(fd_of(file.native()), &open) == 0 && same(named, open);
}

std::vector<std::uint8_t> read_head(const char* path, std::size_t count)
{
    struct stat named {};
    if (::stat(path, &named) != 0 || !S_ISREG(named.st_mode)) {
        return {};
    }
    // Not blocking and not becoming a controlling terminal: should the path
    // have turned into something else since the stat, the open itself must
    // not hang, and the file numbers below tell.
    File f(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!f.is_open() || ::fstat(fd_of(f.native()), &opened) != 0 || !same(named, opened) ||
        !S_ISREG(opened.st_mode)) {
        return {};
    }
    return f.read_up_to(count);
}

std::optional<std::vector<std::uint8_t>> read_head_locked(const char* path, const File& output, std::size_t count)
{
    // The lock is advisory: a reader still reads. But only the locked file
    // is judged: should the path name another one by now, it is opened anew.
    struct stat named {}, locked {};
    if (::stat(path, &named) != 0 || ::fstat(fd_of(output.native()), &locked) != 0 || !same(named, locked)) {
        return std::nullopt;
    }
    if (!S_ISREG(locked.st_mode)) {
        return std::vector<std::uint8_t>{};
    }
    File f(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!f.is_open() || ::fstat(fd_of(f.native()), &opened) != 0 || !same(opened, locked)) {
        return std::nullopt;
    }
    return f.read_up_to(count);
}

void check_for_break() {} // the system delivers interrupts itself

bool names_in_utf8() { return false; }

bool console_is_terminal(Messages where) { return where != Messages::nowhere && ::isatty(fd_for(where)) != 0; }

Charset console_charset(Messages where)
{
    if (!console_is_terminal(where)) {
        return Charset::cp437;
    }
    (void)std::setlocale(LC_CTYPE, ""); // only a terminal's locale matters
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0 ? Charset::utf8 : Charset::cp437;
}

bool console_write(Messages where, std::span<const std::uint8_t> bytes)
{
    return where == Messages::nowhere || write_fd(fd_for(where), bytes);
}

} // namespace kolvex::platform
