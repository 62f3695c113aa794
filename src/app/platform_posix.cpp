// The platform on POSIX systems: descriptors, stat and flock.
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

} // namespace

void start_process() { (void)std::signal(SIGPIPE, SIG_IGN); }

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

bool remove_file(const char* path) { return ::unlink(path) == 0; }

Charset console_charset()
{
    if (::isatty(STDOUT_FILENO) == 0) {
        return Charset::cp437;
    }
    (void)std::setlocale(LC_CTYPE, ""); // only a terminal's locale matters
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0 ? Charset::utf8 : Charset::cp437;
}

bool console_write(std::span<const std::uint8_t> bytes) { return write_fd(STDOUT_FILENO, bytes); }

} // namespace kolvex::platform
