// Loaded into the program under test by LD_PRELOAD: the faults of one named
// file, whatever the system calls that reach it are numbered.
//
//   KOLVEX_FAULT_FILE   the file (any name of it, once it exists)
//   KOLVEX_FAULT        read:  a read of it fails (EIO) once KOLVEX_FAULT_AFTER
//                              bytes (default 0) have been read through that
//                              open file
//                       fstat: every fstat of it fails (EIO)
//   KOLVEX_FAULT_LOG    where each ftruncate of it is noted, one line each
//
// A descriptor is the file's when an open of the program's made it so;
// copies of it (dup) are not, which is enough for the program's own reads.
//
// Both names of each call are defined here (open and open64, fstat and
// fstat64), so the build's own choice between them is set aside.
#undef _FILE_OFFSET_BITS
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kMost = 1024;
bool g_marked[kMost];
long long g_read[kMost];

template <class F>
F real(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

const char* setting(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr && v[0] != '\0' ? v : nullptr;
}

bool fault_is(const char* kind)
{
    const char* f = setting("KOLVEX_FAULT");
    return f != nullptr && std::strcmp(f, kind) == 0;
}

using Fstat = int (*)(int, struct stat*);

// Whether the open descriptor is the named file.
bool is_the_file(int fd)
{
    const char* file = setting("KOLVEX_FAULT_FILE");
    static const auto fstat_real = real<Fstat>("fstat");
    struct stat a {}, b {};
    return file != nullptr && fstat_real != nullptr && fstat_real(fd, &a) == 0 && ::stat(file, &b) == 0 &&
           a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int opened(int fd)
{
    if (fd >= 0 && fd < kMost) {
        const int saved = errno;
        g_marked[fd] = is_the_file(fd);
        g_read[fd] = 0;
        errno = saved;
    }
    return fd;
}

bool marked(int fd) { return fd >= 0 && fd < kMost && g_marked[fd]; }

void noted_cut(int fd)
{
    const char* log = setting("KOLVEX_FAULT_LOG");
    if (log == nullptr || !is_the_file(fd)) {
        return;
    }
    static const auto open_real = real<int (*)(const char*, int, mode_t)>("open");
    static const auto close_real = real<int (*)(int)>("close");
    const int out = open_real(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out >= 0) {
        (void)!::write(out, "ftruncate\n", 10);
        close_real(out);
    }
}

mode_t mode_of(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    static const auto f = real<int (*)(const char*, int, mode_t)>("open");
    return opened(f(path, flags, mode));
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    static const auto f = real<int (*)(const char*, int, mode_t)>("open64");
    return opened(f(path, flags, mode));
}

int openat(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    static const auto f = real<int (*)(int, const char*, int, mode_t)>("openat");
    return opened(f(dir, path, flags, mode));
}

int openat64(int dir, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    static const auto f = real<int (*)(int, const char*, int, mode_t)>("openat64");
    return opened(f(dir, path, flags, mode));
}

int close(int fd)
{
    if (fd >= 0 && fd < kMost) {
        g_marked[fd] = false;
    }
    static const auto f = real<int (*)(int)>("close");
    return f(fd);
}

ssize_t read(int fd, void* buffer, size_t count)
{
    static const auto f = real<ssize_t (*)(int, void*, size_t)>("read");
    if (marked(fd) && fault_is("read")) {
        const char* after = setting("KOLVEX_FAULT_AFTER");
        const long long allowed = after != nullptr ? std::atoll(after) : 0;
        if (g_read[fd] >= allowed) {
            errno = EIO;
            return -1;
        }
        if (static_cast<long long>(count) > allowed - g_read[fd]) {
            count = static_cast<size_t>(allowed - g_read[fd]);
        }
    }
    const ssize_t n = f(fd, buffer, count);
    if (n > 0 && fd >= 0 && fd < kMost) {
        g_read[fd] += n;
    }
    return n;
}

int fstat(int fd, struct stat* st)
{
    static const auto f = real<Fstat>("fstat");
    if (marked(fd) && fault_is("fstat")) {
        errno = EIO;
        return -1;
    }
    return f(fd, st);
}

int fstat64(int fd, struct stat64* st)
{
    static const auto f = real<int (*)(int, struct stat64*)>("fstat64");
    if (marked(fd) && fault_is("fstat")) {
        errno = EIO;
        return -1;
    }
    return f(fd, st);
}

int ftruncate(int fd, off_t length)
{
    noted_cut(fd);
    static const auto f = real<int (*)(int, off_t)>("ftruncate");
    return f(fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    noted_cut(fd);
    static const auto f = real<int (*)(int, off64_t)>("ftruncate64");
    return f(fd, length);
}

} // extern "C"
