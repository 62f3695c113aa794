// The platform on MS-DOS, over int 21h: handles, TRUENAME for "the same
// file", the device bit for "never read a device", Ctrl-C and critical
// errors through handlers of our own (see dos/start.S), no locks.
#include "app/platform.h"

#include <cstring>
#include <string_view>

#include "app/dos/dos.h"

extern "C" {
void dos_break_entry();
void dos_critical_entry();
void dos_hook_break();
void dos_unhook_break();
int dos_take_break();
extern volatile std::uint8_t dos_critical_error;
extern std::uint16_t dos_data_segment;
}

namespace kolvex::platform {
namespace {

struct Regs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    bool carry = false;
};

Regs dos(Regs r)
{
    std::uint8_t carry = 0;
    asm volatile("int $0x21\n\tsetc %[c]"
                 : "+a"(r.ax), "+b"(r.bx), "+c"(r.cx), "+d"(r.dx), "+S"(r.si), "+D"(r.di), [c] "=m"(carry)
                 :
                 : "memory", "cc");
    r.carry = carry != 0;
    return r;
}

std::uint16_t offset(const void* p) { return static_cast<std::uint16_t>(reinterpret_cast<std::uint32_t>(p)); }

constexpr std::uint16_t kDevice = 0x80;     // IOCTL: the handle is a device
constexpr std::uint16_t kConsoleOut = 0x02; // ... the console's output
constexpr int kBreakExit = 130;             // Ctrl-C: as a POSIX shell reports SIGINT

bool is_device(int handle)
{
    Regs r;
    r.ax = 0x4400;
    r.bx = static_cast<std::uint16_t>(handle);
    r = dos(r);
    return !r.carry && (r.dx & kDevice) != 0;
}

// The canonical name DOS gives a path (drive, folders, 8.3 name), or "".
struct Canonical {
    char name[128];
};
Canonical truename(const char* path)
{
    Canonical c{};
    Regs r;
    r.ax = 0x6000;
    r.si = offset(path);
    r.di = offset(c.name);
    if (dos(r).carry) {
        c.name[0] = '\0';
    }
    return c;
}

// The canonical names of the files this program has open, by handle.
struct Opened {
    std::int16_t handle = -1; // small: every byte of data is a byte less for the widest image
    Canonical name{};
};
Opened g_opened[4];

void remember(int handle, const char* path)
{
    for (Opened& o : g_opened) {
        if (o.handle < 0) {
            o.handle = static_cast<std::int16_t>(handle);
            o.name = truename(path);
            return;
        }
    }
}

const char* name_of(int handle)
{
    for (const Opened& o : g_opened) {
        if (o.handle == handle) {
            return o.name.name;
        }
    }
    return "";
}

void forget(int handle)
{
    for (Opened& o : g_opened) {
        if (o.handle == handle) {
            o.handle = -1;
        }
    }
}

int open_path(const char* path, std::uint16_t mode)
{
    Regs r;
    r.ax = static_cast<std::uint16_t>(0x3D00 | mode);
    r.dx = offset(path);
    r = dos(r);
    return r.carry ? -1 : r.ax;
}

void let_go_of(int handle);

void close_handle(int handle)
{
    Regs r;
    r.ax = 0x3E00;
    r.bx = static_cast<std::uint16_t>(handle);
    (void)dos(r);
    forget(handle);
    let_go_of(handle);
}

// One write of up to 0x8000 bytes; of none, it ends the file where the
// handle stands. False unless all of them went out: a full disk writes
// less, a failed disk fails (or was ignored, and the handler noted it).
bool write_once(int handle, const std::uint8_t* bytes, std::size_t n)
{
    dos_critical_error = 0;
    Regs r;
    r.ax = 0x4000;
    r.bx = static_cast<std::uint16_t>(handle);
    r.cx = static_cast<std::uint16_t>(n);
    r.dx = offset(bytes);
    r = dos(r);
    return !r.carry && r.ax == n && dos_critical_error == 0;
}

bool write_handle(int handle, std::span<const std::uint8_t> bytes)
{
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t n = bytes.size() - done > 0x8000 ? 0x8000 : bytes.size() - done;
        if (!write_once(handle, bytes.data() + done, n)) {
            return false;
        }
        done += n;
    }
    return true;
}

bool truncate_handle(int handle)
{
    Regs r;
    r.ax = 0x4200; // to the start
    r.bx = static_cast<std::uint16_t>(handle);
    return !dos(r).carry && write_once(handle, nullptr, 0);
}

void remove_path(const char* path)
{
    Regs r;
    r.ax = 0x4100;
    r.dx = offset(path);
    (void)dos(r);
}

// The output's state beside its open file, private to this file and as
// small as it can be (every byte of the data segment is a byte less for
// the widest image): its name from open() on; while it is guarded, a
// handle of the guard's own (a duplicate of the run's) and the run's.
// Whether it is a file (rolled back) or a device, DOS says.
struct OutputState {
    std::int16_t own = -1; // the guard's handle: armed while there is one
    std::int16_t run = -1; // closed by the run before the guard's end, or by the roll-back of Ctrl-C
    char path[128] = {};
};
OutputState g_output;

bool guarded() { return g_output.own >= 0; }

// Rolls the output back: cut to nothing, every handle of it closed, then
// its name removed (DOS must not remove a file that is still open).
void roll_back_guarded()
{
    if (guarded()) {
        (void)truncate_handle(g_output.own);
        close_handle(g_output.own);
        if (g_output.run >= 0) {
            close_handle(g_output.run);
        }
        remove_path(g_output.path);
    }
    g_output.own = g_output.run = -1;
}

// The run has closed its handle of the guarded output itself.
void let_go_of(int handle)
{
    if (handle == g_output.run) {
        g_output.run = -1;
    }
}

bool arm_guard(int handle)
{
    Regs r;
    r.ax = 0x4500; // a duplicate handle: the same open file
    r.bx = static_cast<std::uint16_t>(handle);
    r = dos(r);
    if (r.carry) {
        return false;
    }
    g_output.run = static_cast<std::int16_t>(handle);
    g_output.own = static_cast<std::int16_t>(r.ax);
    return true;
}

void set_vector(std::uint8_t number, void (*handler)())
{
    // DS:DX is the handler's address: its code segment and offset.
    asm volatile("pushw %%ds\n\tpushw %%cs\n\tpopw %%ds\n\tint $0x21\n\tpopw %%ds"
                 :
                 : "a"(static_cast<std::uint16_t>(0x2500 | number)), "d"(offset(reinterpret_cast<const void*>(handler)))
                 : "memory", "cc");
}

[[noreturn]] void exit_with(int code)
{
    dos_unhook_break();
    asm volatile("int $0x21" : : "a"(static_cast<std::uint16_t>(0x4C00 | (code & 0xFF))) : "memory");
    __builtin_unreachable();
}

bool write_console(int handle, std::span<const std::uint8_t> bytes)
{
    // Text mode: every line feed goes out as CR LF, on the screen and in a
    // redirected file alike.
    std::uint8_t chunk[160];
    std::size_t n = 0;
    bool ok = true;
    for (const std::uint8_t b : bytes) {
        if (n + 2 > sizeof chunk) {
            ok = write_handle(handle, {chunk, n}) && ok;
            n = 0;
        }
        if (b == '\n') {
            chunk[n++] = '\r';
        }
        chunk[n++] = b;
    }
    return (n == 0 || write_handle(handle, {chunk, n})) && ok;
}

} // namespace

// Ctrl-C or Ctrl-Break: the output goes, the run ends with its own exit
// code, never DOS's 0.
extern "C" void dos_on_break()
{
    roll_back_guarded();
    exit_with(kBreakExit);
}

bool start_process()
{
    set_vector(0x23, dos_break_entry);
    set_vector(0x24, dos_critical_entry);
    dos_hook_break();
    return true;
}

void check_for_break()
{
    if (dos_take_break() != 0) { // Ctrl-Break, as the BIOS reports it
        dos_on_break();
    }
    Regs r;
    r.ax = 0x0B00; // DOS looks for Ctrl-C here, BREAK OFF or not
    if ((dos(r).ax & 0xFF) != 0xFF) {
        return;
    }
    // A key is waiting: read it (DOS sees Ctrl-C here too and calls int
    // 23h); a DOS that does neither hands it over, and Ctrl-C is taken for
    // what it is. Other keys typed during a run are dropped.
    r.ax = 0x0800;
    if ((dos(r).ax & 0xFF) == 0x03) {
        dos_on_break();
    }
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (is_open()) {
            close_handle(static_cast<int>(handle_));
        }
        handle_ = other.release();
    }
    return *this;
}

File::~File()
{
    if (is_open()) {
        close_handle(static_cast<int>(handle_));
    }
}

std::ptrdiff_t File::read(std::span<std::uint8_t> dst)
{
    Regs r;
    r.ax = 0x3F00;
    r.bx = static_cast<std::uint16_t>(handle_);
    r.cx = static_cast<std::uint16_t>(dst.size() > 0x8000 ? 0x8000 : dst.size());
    r.dx = offset(dst.data());
    r = dos(r);
    return r.carry ? -1 : r.ax;
}

bool File::write_all(std::span<const std::uint8_t> bytes) { return write_handle(static_cast<int>(handle_), bytes); }

bool File::close()
{
    const int h = static_cast<int>(release());
    Regs r;
    r.ax = 0x3E00;
    r.bx = static_cast<std::uint16_t>(h);
    const bool ok = !dos(r).carry;
    forget(h);
    let_go_of(h);
    return ok;
}

bool File::same_file(const File& other) const
{
    const char* a = name_of(static_cast<int>(handle_));
    return a[0] != '\0' && std::strcmp(a, name_of(static_cast<int>(other.handle_))) == 0;
}

File open_input(const char* path)
{
    const int h = open_path(path, 0);
    if (h >= 0) {
        remember(h, path);
    }
    return h < 0 ? File() : File(h);
}

bool may_create(const char* path)
{
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '*' || *p == '?') {
            return false;
        }
    }
    return true;
}

bool names_file(const char* path, const File& file)
{
    const Canonical c = truename(path);
    return c.name[0] != '\0' && std::strcmp(c.name, name_of(static_cast<int>(file.native()))) == 0;
}

std::optional<std::vector<std::uint8_t>> read_head(const char* path, std::size_t count)
{
    const int h = open_path(path, 0);
    if (h < 0) {
        return std::vector<std::uint8_t>{};
    }
    if (is_device(h)) { // a device (CON) is never read: it would wait for keys
        close_handle(h);
        return std::vector<std::uint8_t>{};
    }
    File f(h);
    std::vector<std::uint8_t> head;
    if (!f.read_up_to(count, head)) {
        return std::nullopt;
    }
    return head;
}

int standard_stream_named(const char*) { return 0; } // DOS writes to CON and NUL as devices

namespace {

bool is_file(const File& f) { return f.is_open() && !is_device(static_cast<int>(f.native())); }

// The guard's end: rolled back first where asked; else only its own
// handle closed.
void end_guard(bool rolling_back)
{
    if (rolling_back) {
        roll_back_guarded();
        return;
    }
    if (guarded()) {
        close_handle(g_output.own);
    }
    g_output.own = g_output.run = -1;
}

} // namespace

bool Output::is_standard_stream() const { return false; }

Step Output::open(const char* path)
{
    roll_back();
    if (std::strlen(path) >= sizeof g_output.path) {
        return Step::failed; // longer than any name DOS takes
    }
    std::memcpy(g_output.path, path, std::strlen(path) + 1);
    bool created = false;
    int h = open_path(path, 1);
    if (h < 0) {
        Regs r;
        r.ax = 0x5B00; // create a new file
        r.dx = offset(path);
        r = dos(r);
        if (r.carry) {
            return Step::failed;
        }
        h = r.ax;
        created = true;
    }
    remember(h, path);
    file_ = File(h);
    // No locks: DOS runs one program at a time.
    if (created && !is_device(h) && !arm_guard(h)) {
        file_ = File();
        remove_path(path);
        return Step::failed;
    }
    return Step::done;
}

Step Output::read_locked(std::size_t count, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    if (!is_file(file_)) {
        return Step::done; // a device has no head
    }
    if (!names_file(g_output.path, file_)) {
        return Step::name_changed;
    }
    // One program at a time: nothing can swap it.
    std::optional<std::vector<std::uint8_t>> head = read_head(g_output.path, count);
    if (!head) {
        return Step::failed;
    }
    bytes = std::move(*head);
    return Step::done;
}

bool Output::start()
{
    if (!is_file(file_)) {
        return true; // a device
    }
    if ((!guarded() && !arm_guard(static_cast<int>(file_.native()))) ||
        !truncate_handle(static_cast<int>(file_.native()))) {
        roll_back();
        return false;
    }
    return true;
}

void Output::commit()
{
    if (guarded()) {
        end_guard(false);
    }
}

void Output::roll_back()
{
    // The run's own handle goes first: DOS removes no open file.
    file_ = File();
    if (guarded()) {
        end_guard(true);
    }
}

Messages messages_for(const char*) { return Messages::standard_output; }

Charset console_charset(Messages) { return Charset::cp437; } // what DOS shows

bool console_is_terminal(Messages)
{
    Regs r;
    r.ax = 0x4400;
    r.bx = 1;
    r = dos(r);
    return !r.carry && (r.dx & kDevice) != 0 && (r.dx & kConsoleOut) != 0;
}

bool console_write(Messages, std::span<const std::uint8_t> bytes) { return write_console(1, bytes); }

bool names_in_utf8() { return false; }

void empty_the_output()
{
    if (guarded()) {
        (void)truncate_handle(g_output.own);
        end_guard(false);
    }
}

} // namespace kolvex::platform
