// The platform on POSIX systems: descriptors, stat, flock and signals.
#include "app/platform.h"

#include <cerrno>
#include <clocale>
#include <csignal>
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

// What the interrupt handler needs of the guarded output. Set before it is
// armed; the handler only reads them.
struct Guard {
    const char* path = nullptr;
    int fd = -1;
    dev_t dev = 0;
    ino_t ino = 0;
};
Guard g_guard;
volatile std::sig_atomic_t g_armed = 0;

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe calls from here on.
extern "C" void on_interrupt(int sig)
{
    if (g_armed != 0) {
        g_armed = 0;
        struct stat named {};
        if (::lstat(g_guard.path, &named) == 0 && named.st_dev == g_guard.dev && named.st_ino == g_guard.ino) {
            (void)::unlink(g_guard.path);
        } else {
            // Through a link: the link stays, the half image goes.
            if (::ftruncate(g_guard.fd, 0) != 0) {
                // Nothing more can be done from here.
            }
        }
    }
    // End as the signal would have ended the process.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    (void)::sigemptyset(&plain.sa_mask);
    (void)::sigaction(sig, &plain, nullptr);
    (void)::raise(sig); // delivered when the handler returns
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

void guard_output(const char* path, const File& output)
{
    struct stat st {};
    if (::fstat(fd_of(output.native()), &st) != 0 || !S_ISREG(st.st_mode)) {
        return; // a device or a pipe: nothing of it to remove
    }
    g_guard = {path, fd_of(output.native()), st.st_dev, st.st_ino};
    g_armed = 1;
}

void release_output() { g_armed = 0; }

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

File open_output(const char* path) { return File(::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666)); }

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
    std::vector<std::uint8_t> head(count);
    std::size_t got = 0;
    while (got < count) {
        const std::ptrdiff_t n = f.read({head.data() + got, count - got});
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    head.resize(got);
    return head;
}

std::vector<std::uint8_t> read_head_locked(const char* path, const File&, std::size_t count)
{
    return read_head(path, count); // the lock is advisory: a reader still reads
}

bool names_in_utf8() { return false; }

bool remove_file(const char* path) { return ::unlink(path) == 0; }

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
