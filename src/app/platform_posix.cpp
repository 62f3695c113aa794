// The platform on POSIX systems: descriptors, stat, flock and signals.
#include "app/platform.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <atomic>
#include <climits>
#include <cstring>
#include <string>
#include <utility>
#include <fcntl.h>
#include <langinfo.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kolvex::platform {

// Files over 2 GiB, and file numbers past 32 bits, need a 64-bit off_t: a
// 32-bit build without it refuses them at the open.
static_assert(sizeof(off_t) == 8, "build with _FILE_OFFSET_BITS=64");
namespace {

int fd_of(std::intptr_t handle) { return static_cast<int>(handle); }

bool is(const struct stat& a, dev_t dev, ino_t ino) { return a.st_dev == dev && a.st_ino == ino; }
bool same(const struct stat& a, const struct stat& b) { return is(a, b.st_dev, b.st_ino); }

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

// The signals that end a process by default and say nothing about the
// program itself: an interrupt, a hang-up, a CPU or timer limit, a user's
// or a real-time signal. SIGPIPE and SIGXFSZ are ignored instead: a write
// then fails and says so. A fault of the program (SIGSEGV and the like)
// ends it as it is.
sigset_t handled_signals()
{
    sigset_t set;
    (void)::sigemptyset(&set);
    for (const int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU}) {
        (void)::sigaddset(&set, sig);
    }
#if defined(SIGPOLL)
    (void)::sigaddset(&set, SIGPOLL);
#endif
#if defined(SIGPWR)
    (void)::sigaddset(&set, SIGPWR);
#endif
#if defined(SIGSTKFLT)
    (void)::sigaddset(&set, SIGSTKFLT);
#endif
#if defined(SIGRTMIN)
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) {
        (void)::sigaddset(&set, sig);
    }
#endif
    return set;
}
sigset_t g_handled; // set once, by start_process

// Holds the handled signals back for as long as it lives (or until
// released); one that comes meanwhile is delivered then.
class HeldBack {
public:
    HeldBack() { (void)::sigprocmask(SIG_BLOCK, &g_handled, &before_); }
    HeldBack(const HeldBack&) = delete;
    HeldBack& operator=(const HeldBack&) = delete;
    ~HeldBack() { release(); }
    void release()
    {
        if (held_) {
            held_ = false;
            (void)::sigprocmask(SIG_SETMASK, &before_, nullptr);
        }
    }

private:
    sigset_t before_ {};
    bool held_ = true;
};

// What the signal handler needs of the guarded output; only this file sees
// it. Every field is written before the guard is armed (see arm_guard).
struct Guard {
    int fd = -1;                  // the guard's own descriptor: valid after the run's is closed
    dev_t dev = 0;                // the output's device and file number, to know its names by
    ino_t ino = 0;
    off_t keep = 0;               // the length it is cut back to
    const char* name = nullptr;   // the path as given, which must still lead to the file; none for standard output
    char made[PATH_MAX] = {};     // the name removed: the path, or the target it led to, which the run created
};
Guard g_guard;
volatile std::sig_atomic_t g_armed = 0;

// Removes the name `made` of the file (dev, ino) where `name`, the path as
// given, still leads to that file and `made` is still the file's own name.
// Async-signal-safe. Not inlined: the debugger test stops here.
[[gnu::noinline]] void remove_made(const char* name, const char* made, dev_t dev, ino_t ino)
{
    struct stat followed {}, own {};
    if (name != nullptr && made != nullptr && made[0] != '\0' && ::stat(name, &followed) == 0 &&
        ::lstat(made, &own) == 0 && is(followed, dev, ino) && is(own, dev, ino)) {
        (void)::unlink(made);
    }
}

// Rolls back what the run did to the guarded output: cut to the length it
// had, so that no name of it (a hard link, a symbolic link) shows a half
// image, then the name the run created or replaced removed (see
// remove_made). Only async-signal-safe calls.
void roll_back_guarded(const Guard& g)
{
    if (g.fd < 0) {
        return;
    }
    if (::ftruncate(g.fd, g.keep) != 0) {
        // Nothing more can be done about it from here.
    }
    remove_made(g.name, g.made, g.dev, g.ino);
}

extern "C" void on_signal(int sig)
{
    if (g_armed != 0) {
        g_armed = 0;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        roll_back_guarded(g_guard);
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

// Arms the guard for the open output `fd` (called with the handled signals
// held back, so that none sees it half set up). False when the guard
// cannot keep a descriptor of its own. Not inlined: the debugger test stops
// here.
[[gnu::noinline]] bool arm_guard(int fd, const struct stat& st, off_t keep, const char* name, const char* made)
{
    Guard g;
    if (made != nullptr && std::strlen(made) >= sizeof g.made) {
        return false;
    }
    g.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (g.fd < 0) {
        return false;
    }
    g.dev = st.st_dev;
    g.ino = st.st_ino;
    g.keep = keep;
    g.name = name;
    if (made != nullptr) {
        std::memcpy(g.made, made, std::strlen(made) + 1);
    }
    g_guard = g;
    // Every field in place before the handler may look at them.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    g_armed = 1;
    return true;
}

// The guard's end: rolled back first where asked, then disarmed and its
// descriptor closed. The signals wait meanwhile: one that came between the
// roll-back and the disarming would find the guard half done.
void end_guard(bool rolling_back)
{
    HeldBack held;
    if (rolling_back) {
        roll_back_guarded(g_guard);
    }
    g_armed = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (g_guard.fd >= 0) {
        (void)::close(g_guard.fd);
    }
    g_guard.fd = -1;
    g_guard.name = nullptr;
    g_guard.made[0] = '\0';
}

// Whether a file system says it has no locks at all (then a run goes on
// without one, as on a file system that ignores them).
bool no_locks_here(int error) { return error == ENOLCK || error == EOPNOTSUPP || error == EINVAL; }

// Waits for the exclusive lock; true where it is held, or there are no locks.
bool wait_for_lock(int fd)
{
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return no_locks_here(errno);
        }
    }
    return true;
}

// The path with doubled slashes and "." folders folded: how /dev/stdout and
// its kin may be spelt where no /proc tells where a name leads.
std::string folded(const char* path)
{
    std::string out;
    for (const char* p = path; *p != '\0';) {
        if (*p == '/') {
            while (*p == '/') {
                ++p;
            }
            if (p[0] == '.' && (p[1] == '/' || p[1] == '\0')) {
                ++p; // a "." folder
                continue;
            }
            out.push_back('/');
            continue;
        }
        out.push_back(*p++);
    }
    return out;
}

// Whether the folder (a real path) is this process's or this thread's
// folder of descriptors under /proc.
bool is_own_descriptor_folder(const std::string& folder)
{
    const std::string process = "/proc/" + std::to_string(::getpid());
    if (folder == process + "/fd") {
        return true;
    }
#if defined(__linux__)
    return folder == process + "/task/" + std::to_string(::gettid()) + "/fd";
#else
    return false;
#endif
}

// Follows the path's last name through symbolic links (its folders through
// realpath) until it is 1 or 2 in the process's own folder of descriptors.
int resolved_stream(const std::string& path, int links_left)
{
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    const std::size_t slash = p.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    const std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    char real[PATH_MAX];
    if (base.empty() || base == "." || base == ".." || ::realpath(folder.c_str(), real) == nullptr) {
        return 0;
    }
    const std::string dir = real;
    if ((base == "1" || base == "2") && is_own_descriptor_folder(dir)) {
        return base[0] - '0';
    }
    const std::string full = (dir == "/" ? "" : dir) + "/" + base;
    struct stat link {};
    if (links_left == 0 || ::lstat(full.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
        return 0;
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlink(full.c_str(), target, sizeof target - 1);
    if (n <= 0) {
        return 0;
    }
    target[n] = '\0';
    return resolved_stream(target[0] == '/' ? std::string(target) : dir + "/" + target, links_left - 1);
}

// The standard descriptors that were closed when the run began: opened on
// the null device since, they are no output (the image would vanish).
bool g_closed_at_start[3] = {};

bool open_standard_descriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            g_closed_at_start[fd] = true;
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
    g_handled = handled_signals();
    struct sigaction handler {};
    handler.sa_handler = on_signal;
    handler.sa_mask = g_handled;
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        // A signal that the caller ignores (nohup, a background job) stays ignored.
        if (::sigismember(&g_handled, sig) != 1 || ::sigaction(sig, nullptr, &current) != 0 ||
            current.sa_handler == SIG_IGN) {
            continue;
        }
        (void)::sigaction(sig, &handler, nullptr);
    }
    return true;
}

Messages messages_for(const char* output_path)
{
    if (output_path == nullptr) {
        return Messages::standard_output;
    }
    const int stream = standard_stream_named(output_path);
    struct stat output {}, out {}, err {};
    if ((stream != 0 ? ::fstat(stream, &output) : ::stat(output_path, &output)) != 0 ||
        ::fstat(STDOUT_FILENO, &out) != 0 || !same(output, out)) {
        return Messages::standard_output;
    }
    return ::fstat(STDERR_FILENO, &err) == 0 && same(output, err) ? Messages::nowhere : Messages::standard_error;
}

int standard_stream_named(const char* path)
{
    const std::string plain = folded(path);
    for (const auto& [name, fd] : {std::pair{"/dev/stdout", 1}, {"/dev/stderr", 2}, {"/dev/fd/1", 1}, {"/dev/fd/2", 2}}) {
        if (plain == name) {
            return fd;
        }
    }
    return resolved_stream(path, 16);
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

namespace {

// The output's state beside its open file: one per process, as the guard
// is, and nothing to tear down at exit.
struct OutputState {
    const char* path = nullptr;    // as given to open()
    int lock = -1;                 // the run's own hold of a file on standard output, for its lock
    bool standard_stream = false;  // written through descriptor 1 or 2
    bool regular = false;          // a regular file: locked, and rolled back
    bool guarded = false;          // the handler would roll it back now
};
OutputState g_output;

// Standard output (or error) as the output: written through a descriptor
// of the shell's, locked through an open file of the run's own, since the
// shell's may be shared with another run, whose lock it would then be too.
Step open_standard_stream(int stream, File& file, OutputState& out)
{
    out.standard_stream = true;
    file = File(::fcntl(stream, F_DUPFD_CLOEXEC, 3));
    struct stat st {};
    if (!file.is_open() || ::fstat(fd_of(file.native()), &st) != 0) {
        return Step::failed;
    }
    out.regular = S_ISREG(st.st_mode);
    if (!out.regular) {
        return Step::done; // a pipe, a terminal, a device
    }
    // Where there is no /proc, or no right to open it again, on without a lock.
    const std::string own = "/proc/self/fd/" + std::to_string(stream);
    // The descriptor is the output state's from here: roll_back() closes it.
    out.lock = ::open(own.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    struct stat opened {};
    if (out.lock >= 0 && (::fstat(out.lock, &opened) != 0 || !same(opened, st))) {
        (void)::close(out.lock);
        out.lock = -1;
    }
    return out.lock < 0 || wait_for_lock(out.lock) ? Step::done : Step::failed;
}

} // namespace

bool Output::is_standard_stream() const { return g_output.standard_stream; }

Step Output::open(const char* path)
{
    roll_back();
    OutputState& out = g_output;
    out.path = path;
    if (const int stream = standard_stream_named(path); stream != 0) {
        if (g_closed_at_start[stream]) {
            return Step::failed;
        }
        return open_standard_stream(stream, file_, out);
    }
    // From the creating open to the armed guard, a signal waits: a file
    // this run creates is never left behind, empty, by one that came between.
    HeldBack held;
    std::string name = path; // through symbolic links to nothing, the name the file is created under
    File file;
    bool created = false;
    for (int links = 0;; ++links) {
        file = File(::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (file.is_open()) {
            created = true;
            break;
        }
        if (errno != EEXIST) {
            return Step::failed;
        }
        // Not blocking while the signals wait: a FIFO without a reader
        // would hold the run there, deaf to Ctrl-C.
        file = File(::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK));
        if (file.is_open()) {
            const int flags = ::fcntl(fd_of(file.native()), F_GETFL);
            (void)::fcntl(fd_of(file.native()), F_SETFL, flags & ~O_NONBLOCK);
            break;
        }
        if (errno == ENXIO) {
            // A FIFO that nobody reads yet: waited for with the signals let
            // in, and then written as it is, like any pipe.
            held.release();
            file_ = File(::open(name.c_str(), O_WRONLY | O_CLOEXEC));
            return file_.is_open() ? Step::done : Step::failed;
        }
        if (errno != ENOENT) {
            return Step::failed;
        }
        // A symbolic link to nothing yet: its target is created, and the
        // link stays whatever becomes of the run. Anything else was removed
        // in between.
        struct stat link {};
        char target[PATH_MAX];
        if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
            return Step::name_changed;
        }
        const ssize_t n = ::readlink(name.c_str(), target, sizeof target - 1);
        if (n <= 0 || links == 40) {
            return Step::failed;
        }
        target[n] = '\0';
        const std::size_t slash = name.rfind('/');
        name = target[0] == '/' || slash == std::string::npos ? std::string(target)
                                                              : name.substr(0, slash + 1) + target;
    }
    const int fd = fd_of(file.native());
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (created) {
            // Nothing tells its file number now; the name is the one this
            // run has just created, with the signals held back.
            (void)::unlink(name.c_str());
        }
        return Step::failed;
    }
    if (!S_ISREG(st.st_mode)) {
        file_ = std::move(file); // a device or a FIFO: no lock, nothing to roll back
        return Step::done;
    }
    out.regular = true;
    if (created) {
        if (!arm_guard(fd, st, 0, path, name.c_str())) {
            remove_made(path, name.c_str(), st.st_dev, st.st_ino);
            return Step::failed;
        }
        out.guarded = true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            // Another run holds it: the file is that run's too, and this one
            // waits without rolling anything back.
            end_guard(false);
            out.guarded = false;
            held.release();
            if (!wait_for_lock(fd)) {
                return Step::failed;
            }
        } else if (!no_locks_here(errno)) {
            if (out.guarded) {
                end_guard(true);
                out.guarded = false;
            }
            return Step::failed;
        }
    }
    file_ = std::move(file);
    return Step::done;
}

Step Output::read_locked(std::size_t count, std::vector<std::uint8_t>& bytes)
{
    const OutputState& out = g_output;
    bytes.clear();
    if (!out.regular) {
        return Step::done; // a device has no head
    }
    // The lock is advisory: a reader still reads. But only the locked file
    // is judged: should the path name another one by now, it is opened anew.
    struct stat named {}, locked {};
    if (::stat(out.path, &named) != 0 || ::fstat(fd_of(file_.native()), &locked) != 0 || !same(named, locked)) {
        return Step::name_changed;
    }
    File f(::open(out.path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!f.is_open()) {
        return errno == ENOENT ? Step::name_changed : Step::failed;
    }
    if (::fstat(fd_of(f.native()), &opened) != 0 || !same(opened, locked)) {
        return Step::name_changed;
    }
    return f.read_up_to(count, bytes) ? Step::done : Step::failed;
}

bool Output::start()
{
    OutputState& out = g_output;
    if (!out.regular || (out.guarded && out.standard_stream)) {
        return true; // a device or a pipe; or standard output, guarded from its lock on
    }
    const int fd = fd_of(file_.native());
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        roll_back();
        return false;
    }
    if (!out.guarded) {
        HeldBack held;
        // Standard output is cut back to where it stood when the lock was
        // taken; a file of its own to nothing, and its name goes with it.
        if (!(out.standard_stream ? arm_guard(fd, st, st.st_size, nullptr, nullptr)
                                  : arm_guard(fd, st, 0, out.path, out.path))) {
            roll_back();
            return false;
        }
        out.guarded = true;
    }
    // A file that is empty already (one this run created) is not cut: on
    // ext4 a cut arms a flush of the whole file inside close().
    if (!out.standard_stream && st.st_size != 0 && ::ftruncate(fd, 0) != 0) {
        roll_back();
        return false;
    }
    return true;
}

void Output::commit()
{
    OutputState& out = g_output;
    if (out.guarded) {
        out.guarded = false;
        end_guard(false);
    }
    // A signal from now on ends the process, and the committed output stays as it is.
}

void empty_the_output()
{
    HeldBack held;
    if (g_armed != 0) {
        if (::ftruncate(g_guard.fd, g_guard.keep) != 0) {
            // The process ends next; nothing more can be done about it.
        }
        end_guard(false);
        g_output.guarded = false;
    }
}

void Output::roll_back()
{
    OutputState& out = g_output;
    file_ = File();
    if (out.lock >= 0) {
        (void)::close(out.lock);
        out.lock = -1;
    }
    if (out.guarded) {
        out.guarded = false;
        end_guard(true);
    }
    out.standard_stream = false;
    out.regular = false;
}

bool may_create(const char*) { return true; } // any name the system refuses, it refuses at the open

bool names_file(const char* path, const File& file)
{
    struct stat named {}, open {};
    return ::stat(path, &named) == 0 && ::fstat(fd_of(file.native()), &open) == 0 && same(named, open);
}

std::optional<std::vector<std::uint8_t>> read_head(const char* path, std::size_t count)
{
    struct stat named {};
    if (::stat(path, &named) != 0 || !S_ISREG(named.st_mode)) {
        return std::vector<std::uint8_t>{};
    }
    // Not blocking and not becoming a controlling terminal: should the path
    // have turned into something else since the stat, the open itself must
    // not hang, and the file numbers below tell.
    File f(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (!f.is_open() || ::fstat(fd_of(f.native()), &opened) != 0 || !same(named, opened) ||
        !S_ISREG(opened.st_mode)) {
        return std::vector<std::uint8_t>{};
    }
    std::vector<std::uint8_t> head;
    if (!f.read_up_to(count, head)) {
        return std::nullopt;
    }
    return head;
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
