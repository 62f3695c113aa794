// The platform on Windows: wide-character file names, file handles, file
// indexes, LockFileEx, the console's own writes and Ctrl-C.
#include "app/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kolvex::platform {
namespace {

HANDLE handle_of(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
std::intptr_t raw(HANDLE h) { return reinterpret_cast<std::intptr_t>(h); }

// Names arrive in UTF-8 (see the entry point); the system wants UTF-16.
std::wstring wide(const char* utf8)
{
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    std::wstring w(n > 0 ? static_cast<std::size_t>(n) : 1, L'\0');
    if (n > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w.data(), n);
    }
    w.resize(w.size() - 1); // the terminating zero
    return w;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool identity(HANDLE h, BY_HANDLE_FILE_INFORMATION& info) { return ::GetFileInformationByHandle(h, &info) != 0; }

bool same(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

bool is_disk_file(HANDLE h)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileType(h) == FILE_TYPE_DISK && identity(h, info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Opens whatever the path names, for nothing but its identity.
HANDLE open_for_identity(const char* path)
{
    return ::CreateFileW(wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr);
}

bool write_handle(HANDLE h, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1U << 30));
        DWORD wrote = 0;
        if (::WriteFile(h, bytes.data() + done, chunk, &wrote, nullptr) == 0 || wrote == 0) {
            return false;
        }
        done += wrote;
    }
    return true;
}

// A name Windows takes for a device (NUL, CON, CONOUT$, COM1, nul.pcx where
// the system reads it so, \\.\NUL, a pipe's \\.\pipe\NAME): what the
// system's own full path of it says, the device namespace \\.\ other than a
// drive's files (\\.\C:\...). Known without opening anything.
bool names_device(const char* path)
{
    const std::wstring name = wide(path);
    const DWORD n = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (n == 0) {
        return false;
    }
    std::wstring full(n, L'\0');
    const DWORD got = ::GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
    full.resize(got < n ? got : 0);
    const bool drive_file = full.size() > 7 && full[5] == L':' && full[6] == L'\\';
    return full.size() > 4 && full.compare(0, 4, L"\\\\.\\") == 0 && !drive_file;
}

// What the console handler needs of the guarded output, private to this
// file. The handler runs on a thread of its own while the main thread goes
// on: everything either does to the output (a write, the truncation, the
// close, the guard's end) happens inside g_section, one at a time, and the
// handler ends the process without leaving it, so that no write follows
// its roll-back. It waits at most for one WriteFile.
SRWLOCK g_section = SRWLOCK_INIT; // ready before start_process: whoever writes, takes it
HANDLE g_guarded = INVALID_HANDLE_VALUE; // the guard's own handle, valid after the run's is closed
HANDLE g_output = INVALID_HANDLE_VALUE;  // the run's handle of the output, whose writes the section serialises
enum : LONG { kUnarmed = 0, kArmed = 1, kKept = 2 };
volatile LONG g_state = kUnarmed; // kKept: the image is whole, and the run ends as it says

class Serialised {
public:
    Serialised() { ::AcquireSRWLockExclusive(&g_section); }
    ~Serialised() { ::ReleaseSRWLockExclusive(&g_section); }
    Serialised(const Serialised&) = delete;
    Serialised& operator=(const Serialised&) = delete;
};

// Frees the file's name at once, so that a run that opens it next makes a
// file of its own: deleted with POSIX semantics where the file system
// takes them (Windows 10 1607 and later, NTFS); else renamed to a name of
// its own in the same folder and marked for deletion.
void free_name(HANDLE h)
{
    // FileDispositionInfoEx and its flags, which the headers offer only to
    // programs that need Windows 10; older systems refuse the call.
    constexpr auto kDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
    constexpr DWORD kDelete = 0x1, kPosixSemantics = 0x2;
    struct {
        DWORD Flags;
    } posix{kDelete | kPosixSemantics};
    if (::SetFileInformationByHandle(h, kDispositionInfoEx, &posix, sizeof posix) != 0) {
        return;
    }
    wchar_t name[MAX_PATH + 1] = {};
    const std::wstring unique = L"kolvex-rolled-back-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                std::to_wstring(::GetTickCount64()) + L".tmp";
    alignas(FILE_RENAME_INFO) unsigned char room[sizeof(FILE_RENAME_INFO) + sizeof name] = {};
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(room);
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    // A name without a folder stays in the file's own folder.
    rename->FileNameLength = static_cast<DWORD>(unique.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, unique.c_str(), unique.size() * sizeof(wchar_t));
    (void)::SetFileInformationByHandle(h, FileRenameInfo, rename, sizeof room);
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    (void)::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
}

// Cuts the file to nothing through the handle.
bool cut_to_nothing(HANDLE h)
{
    LARGE_INTEGER zero{};
    return ::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) != 0 && ::SetEndOfFile(h) != 0;
}

// Rolls back what the run did to the guarded output: cut to nothing, so
// that no other name of it (a hard link) shows a half image, then its name
// freed. A file held elsewhere without delete sharing is only cut.
void roll_back_guarded()
{
    if (g_guarded == INVALID_HANDLE_VALUE) {
        return;
    }
    (void)cut_to_nothing(g_guarded);
    free_name(g_guarded);
}

// Arms the guard with a handle of its own to the output; false when none
// can be made.
bool arm_guard(HANDLE h)
{
    const Serialised one_at_a_time;
    HANDLE own = INVALID_HANDLE_VALUE;
    if (::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS) ==
        0) {
        return false;
    }
    g_guarded = own;
    g_output = h;
    ::InterlockedExchange(&g_state, kArmed);
    return true;
}

// The guard's end: rolled back first where asked, or kept (then an
// interrupt lets the run end as it will say); its handle closed.
void end_guard(bool rolling_back)
{
    const Serialised one_at_a_time;
    ::InterlockedExchange(&g_state, rolling_back ? kUnarmed : kKept);
    if (rolling_back) {
        roll_back_guarded();
    }
    if (g_guarded != INVALID_HANDLE_VALUE) {
        ::CloseHandle(g_guarded);
        g_guarded = INVALID_HANDLE_VALUE;
    }
}

bool truncate_disk_file(HANDLE h)
{
    const Serialised one_at_a_time;
    return cut_to_nothing(h);
}

BOOL WINAPI on_interrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    ::AcquireSRWLockExclusive(&g_section); // never let go: the process ends here
    if (g_state == kKept) {
        ::ReleaseSRWLockExclusive(&g_section);
        return TRUE; // the image is whole: the run ends with its own word and code
    }
    if (g_state == kArmed) {
        roll_back_guarded();
    }
#if defined(KOLVEX_TEST_HANDLER_PAUSE_MS)
    // Only in the tests' build (tests/CMakeLists.txt): the handler holds
    // here, so that a write the main thread could still make would show.
    ::Sleep(KOLVEX_TEST_HANDLER_PAUSE_MS);
#endif
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
}

HANDLE std_handle(Messages where)
{
    return ::GetStdHandle(where == Messages::standard_error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
}

bool is_console(HANDLE h)
{
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

} // namespace

bool start_process()
{
    ::SetConsoleCtrlHandler(on_interrupt, TRUE);
    return true;
}

namespace {

// Closes a handle; the guarded output's only one at a time with the handler.
bool close_handle(HANDLE h)
{
    if (h != g_output) {
        return ::CloseHandle(h) != 0;
    }
    const Serialised one_at_a_time;
    g_output = INVALID_HANDLE_VALUE;
    return ::CloseHandle(h) != 0;
}

} // namespace

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (is_open()) {
            (void)close_handle(handle_of(handle_));
        }
        handle_ = other.release();
    }
    return *this;
}

File::~File()
{
    if (is_open()) {
        (void)close_handle(handle_of(handle_));
    }
}

std::ptrdiff_t File::read(std::span<std::uint8_t> dst)
{
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(dst.size(), 1U << 30));
    if (::ReadFile(handle_of(handle_), dst.data(), want, &got, nullptr) == 0) {
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1; // a pipe's writer has gone: its end
    }
    return static_cast<std::ptrdiff_t>(got);
}

bool File::write_all(std::span<const std::uint8_t> bytes)
{
    const HANDLE h = handle_of(handle_);
    if (h != g_output) {
        return write_handle(h, bytes);
    }
    // The guarded output: each write whole, or not at all after a roll-back.
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t n = std::min<std::size_t>(bytes.size() - done, 1U << 20);
        const Serialised one_at_a_time;
        if (!write_handle(h, bytes.subspan(done, n))) {
            return false;
        }
        done += n;
    }
    return true;
}

bool File::close() { return close_handle(handle_of(release())); }

bool File::same_file(const File& other) const
{
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    return identity(handle_of(handle_), a) && identity(handle_of(other.handle_), b) && same(a, b);
}

File open_input(const char* path)
{
    // A folder cannot be opened this way; that is what it should do.
    const HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? File() : File(raw(h));
}

bool may_create(const char*) { return true; } // Windows refuses a name with * or ? at the open

bool names_file(const char* path, const File& file)
{
    if (names_device(path)) {
        return false; // never opened here: a device has no identity to compare
    }
    const HANDLE named = open_for_identity(path);
    if (named == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    const bool result = identity(named, a) && identity(handle_of(file.native()), b) && same(a, b);
    ::CloseHandle(named);
    return result;
}

namespace {

// The file's first `count` bytes (fewer at its end); false when it cannot
// be read at all.
bool read_from(HANDLE h, std::size_t count, std::vector<std::uint8_t>& head)
{
    head.assign(count, 0);
    std::size_t got = 0;
    while (got < count) {
        DWORD n = 0;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(got);
        if (::ReadFile(h, head.data() + got, static_cast<DWORD>(count - got), &n, &at) == 0) {
            if (::GetLastError() != ERROR_HANDLE_EOF) {
                head.clear();
                return false;
            }
            break;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    head.resize(got);
    return true;
}

} // namespace

std::optional<std::vector<std::uint8_t>> read_head(const char* path, std::size_t count)
{
    if (names_device(path)) {
        return std::vector<std::uint8_t>{};
    }
    const HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return std::vector<std::uint8_t>{};
    }
    std::optional<std::vector<std::uint8_t>> head(std::in_place);
    if (!is_disk_file(h)) {
        head->clear();
    } else if (!read_from(h, count, *head)) {
        head.reset();
    }
    ::CloseHandle(h);
    return head;
}

int standard_stream_named(const char*) { return 0; } // Windows has no such names

namespace {

// The output's state beside its open file: one per process, as the guard
// is, and nothing to tear down at exit.
struct OutputState {
    const char* path = nullptr; // as given to open()
    bool regular = false;       // a disk file: locked, and rolled back
    bool guarded = false;       // the handler would roll it back now
};
OutputState g_out;

} // namespace

bool Output::is_standard_stream() const { return false; }

Step Output::open(const char* path)
{
    roll_back();
    OutputState& out = g_out;
    out.path = path;
    const std::wstring name = wide(path);
    if (names_device(path)) {
        // Written as a device: no lock, nothing to roll back.
        const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            return Step::failed;
        }
        file_ = File(raw(h));
        return Step::done;
    }
    // Delete access, so that a roll-back can free the name; reading, so
    // that the check under the lock reads through the locked handle itself.
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
    bool created = true;
    HANDLE h = ::CreateFileW(name.c_str(), kAccess, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        created = false;
        // There, and perhaps held elsewhere: without delete sharing (a
        // roll-back can then only cut it), or without read sharing (then
        // it is written only where it is no disk file, a pipe or a port).
        for (const DWORD access : {kAccess, DWORD{GENERIC_READ | GENERIC_WRITE}, DWORD{GENERIC_WRITE}}) {
            h = ::CreateFileW(name.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            const DWORD error = ::GetLastError();
            if (h != INVALID_HANDLE_VALUE) {
                break;
            }
            if (error == ERROR_FILE_NOT_FOUND) {
                return Step::name_changed; // removed in between: created after all
            }
            if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
                return Step::failed;
            }
        }
        if (h == INVALID_HANDLE_VALUE) {
            return Step::failed;
        }
    }
    file_ = File(raw(h));
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        return Step::done; // a pipe or a port that has a name: no lock, nothing to roll back
    }
    if (!is_disk_file(h)) {
        if (created) {
            free_name(h); // whatever fails after the create, the file this run created goes
        }
        file_ = File(); // a folder
        return Step::failed;
    }
    out.regular = true;
    // A file this run created and cannot guard or lock goes again.
    const auto remove_created = [this, h] {
        free_name(h);
        file_ = File();
        return Step::failed;
    };
    if (created) {
        // Created by this run: however it ends before the image is complete, the file goes again.
        if (!arm_guard(h)) {
            return remove_created();
        }
        out.guarded = true;
    }
    OVERLAPPED whole{};
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole) != 0) {
        return Step::done;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
        return Step::done; // no locks here
    }
    if (out.guarded) {
        end_guard(false);
        out.guarded = false;
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            return remove_created();
        }
    }
    // Another run holds it: the file is that run's too, and this one waits
    // without rolling anything back.
    OVERLAPPED again{};
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &again) == 0) {
        file_ = File();
        return Step::failed;
    }
    return Step::done;
}

Step Output::read_locked(std::size_t count, std::vector<std::uint8_t>& bytes)
{
    bytes.clear();
    if (!g_out.regular) {
        return Step::done; // a device has no head
    }
    // The lock keeps every other handle out, so the locked one reads: it
    // is the locked file that is judged, and only while the name names it.
    if (!names_file(g_out.path, file_)) {
        return Step::name_changed;
    }
    return read_from(handle_of(file_.native()), count, bytes) ? Step::done : Step::failed;
}

bool Output::start()
{
    OutputState& out = g_out;
    if (!out.regular) {
        return true; // a device or a pipe
    }
    if (!out.guarded) {
        if (!arm_guard(handle_of(file_.native()))) {
            roll_back();
            return false;
        }
        out.guarded = true;
    }
    if (!truncate_disk_file(handle_of(file_.native()))) {
        roll_back();
        return false;
    }
    return true;
}

void Output::commit()
{
    OutputState& out = g_out;
    if (out.guarded) {
        out.guarded = false;
        end_guard(false);
    } else if (out.regular) {
        // No guard was armed, yet the output stays as it is: an interrupt
        // from now on lets the run end as it will say.
        ::InterlockedExchange(&g_state, kKept);
    }
}

void empty_the_output()
{
    const Serialised one_at_a_time;
    if (g_state == kArmed && g_guarded != INVALID_HANDLE_VALUE) {
        (void)cut_to_nothing(g_guarded);
    }
    // From here an interrupt lets the process end as it will say.
    ::InterlockedExchange(&g_state, kKept);
}

void Output::roll_back()
{
    OutputState& out = g_out;
    file_ = File();
    if (out.guarded) {
        out.guarded = false;
        end_guard(true);
    }
    out.regular = false;
}

Messages messages_for(const char* output_path)
{
    if (output_path == nullptr || names_device(output_path)) {
        return Messages::standard_output;
    }
    const HANDLE named = open_for_identity(output_path);
    if (named == INVALID_HANDLE_VALUE) {
        return Messages::standard_output;
    }
    BY_HANDLE_FILE_INFORMATION output{}, out{}, err{};
    Messages where = Messages::standard_output;
    if (identity(named, output) && identity(std_handle(Messages::standard_output), out) && same(output, out)) {
        where = identity(std_handle(Messages::standard_error), err) && same(output, err) ? Messages::nowhere
                                                                                         : Messages::standard_error;
    }
    ::CloseHandle(named);
    return where;
}

bool console_is_terminal(Messages where) { return where != Messages::nowhere && is_console(std_handle(where)); }

// On a console the texts are shown through the console's own wide writes,
// right whatever its code page; the console gets them in UTF-8 first.
Charset console_charset(Messages where) { return console_is_terminal(where) ? Charset::utf8 : Charset::cp437; }

void check_for_break() {} // the system delivers interrupts itself

bool names_in_utf8() { return true; }

bool console_write(Messages where, std::span<const std::uint8_t> bytes)
{
    if (where == Messages::nowhere) {
        return true;
    }
    const HANDLE h = std_handle(where);
    if (is_console(h)) {
        const int n = ::MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes.data()),
                                            static_cast<int>(bytes.size()), nullptr, 0);
        std::wstring w(static_cast<std::size_t>(n), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()),
                              w.data(), n);
        DWORD wrote = 0;
        return ::WriteConsoleW(h, w.data(), static_cast<DWORD>(w.size()), &wrote, nullptr) != 0;
    }
    // A file or a pipe gets what the platform's text mode would write: each
    // line feed as CR LF (a lone carriage return stays as it is).
    std::string text;
    text.reserve(bytes.size() + 8);
    for (const std::uint8_t b : bytes) {
        if (b == '\n') {
            text.push_back('\r');
        }
        text.push_back(static_cast<char>(b));
    }
    return write_handle(h, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

} // namespace kolvex::platform
