// What the program needs of the system it runs on, and nothing more: files
// by name and by handle, the console, the process's set-up. One file per
// platform implements it; the program's flow (run.cpp) sees only this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "app/charset.h"

namespace kolvex::platform {

// Before anything else. A reader of the messages that goes away, or a
// file-size limit, must not kill a conversion halfway (a write then fails);
// a signal that would end the process rolls back what the run did to its
// output first (see Output);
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
    // Up to count bytes from where the file stands into `bytes`: fewer at
    // its end. False on a read error, which is no end of the file.
    bool read_up_to(std::size_t count, std::vector<std::uint8_t>& bytes)
    {
        bytes.assign(count, 0);
        std::size_t got = 0;
        while (got < count) {
            const std::ptrdiff_t n = read({bytes.data() + got, count - got});
            if (n < 0) {
                bytes.clear();
                return false;
            }
            if (n == 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return true;
    }
    // All of the bytes, or false.
    bool write_all(std::span<const std::uint8_t> bytes);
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

// Whether a file may be created under the path at all, known without
// asking the system: false only on DOS for a name with * or ?, which DOS
// reads as a pattern (and some DOS creates a file of that very name).
bool may_create(const char* path);

// Whether the path names the open file now (false when it names nothing).
bool names_file(const char* path, const File& file);

// The first `count` bytes (or fewer) of the regular file the path names;
// empty when it names nothing, no regular file, or a file this run may not
// open for reading (the locked file is judged again: see Output). Nothing
// when the file was opened but reading it failed: what cannot be read
// cannot be judged. Never opens a device or a FIFO.
std::optional<std::vector<std::uint8_t>> read_head(const char* path, std::size_t count);

// The descriptor of the process's own that the path leads to, however it is
// spelt (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N and the like,
// with doubled slashes, "." or ".." in its folders): 1 or 2, else 0. Such an
// output is written through that descriptor as the shell set it up, never
// opened again by its name or truncated.
int standard_stream_named(const char* path);

// How a step of the output went.
enum class Step : std::uint8_t {
    done,
    failed,       // it cannot be opened, locked, read or started; nothing this run made is left
    name_changed, // the path names another file by now (removed, replaced, swapped): open it again
};

// The output of a run, its whole life in one object: open it (and lock it
// against a second run), read its head for the judgements above it, start
// the image, then commit or roll back. Each platform file implements it,
// with its state (but the open file itself) private to that file: there is
// one output per process, since the handler of a signal or of Ctrl-C must
// see it.
//
// From start() on, and for a file this run created from its creation, the
// output is guarded: should the process end by a signal, or the object be
// dropped without commit(), what this run did to the output is rolled
// back. A regular file is cut back through the guard's own handle of it (to
// nothing, for a file the run created or replaced; a file on standard
// output to the length it had when this run took its lock), so that no
// other name of it shows a half image; then the name goes where it still
// names that file and the run created or replaced it under that name
// (through a symbolic link, the link stays, and so does a target the run
// did not create). Devices and pipes are never rolled back. While a run
// waits for another run's lock, it guards nothing (the file is the other
// run's too).
class Output {
public:
    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { roll_back(); } // what was not committed

    // Opens the output at the path for writing, never truncating it:
    // standard output as described at standard_stream_named; else the file
    // the path names, created where there is none (through a symbolic link
    // to nothing, its target). The lock waits for another run that holds
    // it. Whatever was open before is rolled back first.
    Step open(const char* path);
    // The first `count` bytes of the locked file itself into `bytes` (none
    // for no regular file). name_changed when the path names another file
    // by now, which is never judged in its place; failed when the locked
    // file cannot be read (a file that lets this run write but not read
    // it), which is never judged by what could not be read.
    Step read_locked(std::size_t count, std::vector<std::uint8_t>& bytes);
    // The new image starts: a regular file is cut to nothing (standard
    // output is written on where it stands) and guarded from here. False
    // when it cannot be (then it is rolled back).
    bool start();
    // Leaves the output as it is, from now on: a whole image; an input
    // refused, whose output stays empty; someone else's image, found under
    // the lock, never touched.
    void commit();
    // Undoes what this run did to the output and closes it.
    void roll_back();

    bool is_standard_stream() const;
    File& file() { return file_; } // where the image goes

private:
    File file_; // the rest of the state is the platform file's own
};

// Out of memory, anywhere in the run: a started output is cut to nothing
// (standard output to where it stood) and kept so, as where the image's
// stores cannot be allocated; the process ends right after. Allocates
// nothing.
void empty_the_output();

// Where the program's texts go: standard output, unless the output image
// goes there too (then standard error, or nowhere when that is the same
// file as well).
enum class Messages : std::uint8_t { standard_output, standard_error, nowhere };
Messages messages_for(const char* output_path);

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
