#include "app/run.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/brightness.h"
#include "app/file_stream.h"
#include "app/messages.h"
#include "convert/block_convert.h"
#include "pcx/pcx_header.h"

namespace kolvex {
namespace {

// Names are shown upper-cased (a to z only), but the files are opened under
// the names as typed: the file system may well tell case apart.
std::string shown_name(const char* name)
{
    std::string s(name);
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

// Closes the descriptor when the run ends, however it ends.
class Descriptor {
public:
    explicit Descriptor(int fd)
        : fd_(fd)
    {
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and tells whether everything written arrived.
    bool close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 || errno == EINTR;
    }

private:
    int fd_;
};

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

} // namespace

int run(int argc, const char* const* argv, Console& console)
{
    console.text(texts::banner);
    if (argc < 3) {
        return report(console, Failure::usage, {});
    }
    const std::string input_name = shown_name(argv[1]);
    const std::string output_name = shown_name(argv[2]);
    const FileNames names{input_name, output_name};

    Descriptor input(::open(argv[1], O_RDONLY | O_CLOEXEC));
    struct stat input_stat {};
    if (!input.valid() || ::fstat(input.get(), &input_stat) != 0 || S_ISDIR(input_stat.st_mode)) {
        return report(console, Failure::input_open, names);
    }

    // The output must not be the input under another name: creating it
    // would truncate the very image about to be read.
    struct stat output_stat {};
    if (::stat(argv[2], &output_stat) == 0 && same_file(input_stat, output_stat)) {
        return report(console, Failure::same_file, names);
    }
    Descriptor output(::open(argv[2], O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
    if (!output.valid() || ::fstat(output.get(), &output_stat) != 0) {
        return report(console, Failure::output_open, names);
    }
    if (same_file(input_stat, output_stat)) { // it appeared in between
        return report(console, Failure::same_file, names);
    }
    if (S_ISREG(output_stat.st_mode) && ::ftruncate(output.get(), 0) != 0) {
        return report(console, Failure::output_open, names);
    }

    console.text(texts::echo_input);
    console.name(input_name);
    console.text(texts::echo_output);
    console.name(output_name);
    console.text(texts::echo_end);

    RunContext ctx;
    if (argc > 3) {
        // Only the third argument is looked at; later ones change nothing.
        const BrightnessSwitch s = parse_brightness_switch(argv[3]);
        console.text(brightness_message(s));
        apply_brightness_switch(ctx.grey_palette, s);
    }

    FdInStream in(input.get());
    FdOutStream out(output.get());
    switch (check_and_write_header(in, out, ctx.grey_palette, ctx.input_header, ctx.output_header)) {
    case HeaderVerdict::not_monochrome:
        return report(console, Failure::not_monochrome, names);
    case HeaderVerdict::damaged:
        return report(console, Failure::damaged_header, names);
    case HeaderVerdict::accepted:
        break;
    }

    ctx.allocate_stores();
    const RowsOutcome rows = convert_rows(in, out, ctx, console);
    out.drain();
    const bool closed = output.close();
    if (rows.write_failed || out.failed() || !closed) {
        return report(console, Failure::output_write, names);
    }
    if (!rows.input_complete || in.read_error()) {
        return report(console, Failure::input_incomplete, names);
    }
    console.text(texts::done);
    return 0;
}

} // namespace kolvex
