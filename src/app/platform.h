// What the program needs of the system it runs on, and nothing more: files
// by name and by handle, the console, the process's set-up. One file per
// platform implements it; the program's flow (run.cpp) sees only this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kolvex::platform {

// Before anything else. A reader of the messages that goes away, or a
// file-size limit, must not kill a conversion halfway (a write then fails);
// an interrupt removes what the guarded output received (see guard_output);
// a closed standard descriptor is opened on the null device, so that no
// file opened later takes its place. False when even that failed.
bool start_process();

// Between output rows: lets the system see an interrupt key where it would
// not look on its own (DOS with BREAK OFF); nothing elsewhere.
void check_for_break();

// An open file. It closes itself when dropped (with no word about the
// result); close() says whether everything written arrived.
class File {
public:
    File() = default;
    explicit File(std::intptr_t handle)
        : handle_(handle)
    {
    }
    File(File&& other) noexcept
        : handle_(other.release())
    {
    }
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    bool is_open() const { return handle_ != kNone; }
    std::intptr_t native() const { return handle_; }

    // Up to dst.size() bytes; 0 at the end of the file, -1 on an error.
    std::ptrdiff_t read(std::span<std::uint8_t> dst);
    // Up to count bytes from where the file stands: fewer at its end.
    std::vector<std::uint8_t> read_up_to(std::size_t count)
    {
        std::vector<std::uint8_t> bytes(count);
        std::size_t got = 0;
        while (got < count) {
            const std::ptrdiff_t n = read({bytes.data() + got, count - got});
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }
    // All of the bytes, or false.
    bool write_all(std::span<const std::uint8_t> bytes);
    // Cuts a regular file to length 0; other files (devices) are left as they are.
    bool truncate();
    // Waits for an exclusive lock on a regular file; true where there are no locks.
    bool lock();
    bool close();

    // Whether both are the same file (the same device and file number).
    bool same_file(const File& other) const;

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t release()
    {
        const std::intptr_t h = handle_;
        handle_ = kNone;
        return h;
    }
    std::intptr_t handle_ = kNone;
};

// An existing file, for reading; not a folder.
File open_input(const char* path);

// How open_output found the output.
struct OutputOpening {
    bool created = false;         // this run made the file: nothing was there
    bool standard_output = false; // the path names the process's own standard output
};

// The output, for writing, never truncated here: where the path names the
// process's own standard output (/dev/stdout, /dev/fd/1, /proc/self/fd/1),
// that very descriptor as the shell set it up, appending where the shell
// appends; else the file the path names, created if it does not exist.
File open_output(const char* path, OutputOpening& how);

// Whether the path names the open file now (false when it names nothing).
bool names_file(const char* path, const File& file);

// The first `count` bytes (or fewer) of the regular file the path names;
// empty when it names nothing, no regular file, or a file that cannot be
// read. Never opens a device or a FIFO.
std::vector<std::uint8_t> read_head(const char* path, std::size_t count);

// The same, once the output at the path is open and locked, read from the
// locked file itself; nullopt when the path names another file by now (it
// was swapped since it was opened), which is never judged in its place.
std::optional<std::vector<std::uint8_t>> read_head_locked(const char* path, const File& output, std::size_t count);

// From now until disarm_output(), an interrupt (Ctrl-C, a termination or
// hang-up signal) takes back what the run did to the output, a regular
// file, before the process ends by that signal: the file is cut to nothing
// and its name removed where the path names it directly (through a
// symbolic link, the link stays); the process's standard output is cut back
// to the length it had when it was guarded. Devices and pipes are left
// alone. The guard keeps its own hold on the file until forget_output().
void guard_output(const char* path, const File& output, const OutputOpening& how);
// The output is complete: an interrupt from now on keeps it.
void disarm_output();
// Takes back what the run did, as an interrupt would, also after the
// output's own handle is closed (a write or the close failed); then forgets.
void discard_output();
// The guard's end: nothing more is taken back.
void forget_output();

// Where the program's texts go: standard output, unless the output image
// goes there too (then standard error, or nowhere when that is the same
// file as well).
enum class Messages : std::uint8_t { standard_output, standard_error, nowhere };
Messages messages_for(const char* output_path);

enum class Charset : std::uint8_t { cp437, utf8 };
// UTF-8 when the messages go to a terminal whose locale uses UTF-8; code
// page 437 everywhere else.
Charset console_charset(Messages where);
bool console_is_terminal(Messages where);
// All of the bytes, or false (and nothing more to be done about it).
bool console_write(Messages where, std::span<const std::uint8_t> bytes);

// Whether file names arrive in UTF-8 (and are shown in code page 437 where
// the texts are), or are bytes to be shown as they are.
bool names_in_utf8();

} // namespace kolvex::platform
