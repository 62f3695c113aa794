// Starting a program under test as a child process, as a shell would: its
// standard output and error through pipes (or one pipe, as 2>&1 makes it),
// something done in the child before the program starts, something done
// by the test while it runs, and how it ended.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace kolvex::testing {

// Reads a child's output while the test acts on the child.
class Reader {
public:
    explicit Reader(int fd)
        : fd_(fd)
    {
    }
    // Reads until the text has been shown (true) or the output ends (false).
    bool wait_for(const std::string& text)
    {
        while (got.find(text) == std::string::npos) {
            if (!read_some()) {
                return false;
            }
        }
        return true;
    }
    void drain()
    {
        while (read_some()) {
        }
    }
    std::string got;

private:
    bool read_some()
    {
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n > 0) {
                got.append(buf, static_cast<std::size_t>(n));
                return true;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
    }
    int fd_;
};

struct Start {
    std::vector<std::string> args;                 // after the program's name
    std::function<void()> in_child = {};           // after the pipes are set up, before the program starts
    std::function<void(pid_t, Reader&)> meanwhile = {}; // while it runs
    bool stderr_is_stdout = false;                 // 2>&1
};

struct Observed {
    std::string out, err; // standard output and standard error, as written
    int code = -1;        // the exit code, or -1 when a signal ended it
    int signal = 0;       // that signal
    long peak_kb = 0;     // its peak resident memory
};

// In a child: every signal at its default and none blocked, as a shell at a
// terminal hands them to a program. A test runner started from `&` in a
// script or by nohup has SIGINT and SIGQUIT (or SIGHUP) ignored, and the
// program keeps a signal it finds ignored: a case that interrupts it would
// then wait for an end that never comes.
inline void default_signals()
{
    for (int sig = 1; sig < NSIG; ++sig) {
        (void)std::signal(sig, SIG_DFL); // fails harmlessly for SIGKILL, SIGSTOP and unused numbers
    }
    sigset_t none;
    sigemptyset(&none);
    (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// In a child: becomes the program the words name, started in the folder.
[[noreturn]] inline void exec_in(const std::filesystem::path& dir, std::vector<std::string> words)
{
    if (::chdir(dir.c_str()) != 0) {
        ::_exit(126);
    }
    std::vector<char*> argv;
    for (auto& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

// Runs `program` (its words: an emulator's, then the program's path) with
// the start's arguments in the folder.
inline Observed spawn(const std::vector<std::string>& program, const std::filesystem::path& dir, const Start& s)
{
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) {
        ADD_FAILURE() << "pipe";
        return {};
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(s.stderr_is_stdout ? out[1] : err[1], 2);
        for (const int fd : {out[0], out[1], err[0], err[1]}) {
            ::close(fd);
        }
        default_signals();
        if (s.in_child) {
            s.in_child();
        }
        std::vector<std::string> words = program;
        words.insert(words.end(), s.args.begin(), s.args.end());
        exec_in(dir, words);
    }
    ::close(out[1]);
    ::close(err[1]);
    Reader reader(out[0]);
    if (s.meanwhile) {
        s.meanwhile(pid, reader);
    }
    reader.drain();
    ::close(out[0]);
    Reader errors(err[0]);
    errors.drain();
    ::close(err[0]);
    int status = 0;
    struct rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    Observed o;
    o.out = reader.got;
    o.err = errors.got;
    o.peak_kb = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        o.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        o.signal = WTERMSIG(status);
    }
    return o;
}

} // namespace kolvex::testing
