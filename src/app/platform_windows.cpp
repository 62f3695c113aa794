// The platform on Windows: wide-character file names, file handles, file
// indexes, LockFileEx, the console's own writes and Ctrl-C.
#include "app/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <algorithm>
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

// What the Ctrl-C handler needs of the guarded output, private to this
// file: a handle of its own, valid after the run's is closed, and whether
// the output is armed.
HANDLE g_guarded = INVALID_HANDLE_VALUE;
volatile LONG g_armed = 0;

// Takes back what the run did to the guarded output: cut to nothing, so
// that no other name of it (a hard link) shows a half image, then marked
// for deletion (done when its last handle is closed, at the latest at exit).
void take_back()
{
    if (g_guarded == INVALID_HANDLE_VALUE) {
        return;
    }
    LARGE_INTEGER zero{};
    if (::SetFilePointerEx(g_guarded, zero, nullptr, FILE_BEGIN) != 0) {
        ::SetEndOfFile(g_guarded);
    }
    FILE_DISPOSITION_INFO gone{};
    gone.DeleteFile = TRUE;
    ::SetFileInformationByHandle(g_guarded, FileDispositionInfo, &gone, sizeof gone);
}

// Arms the guard with a handle of its own to the output; false when none
// can be had.
bool arm_guard(HANDLE h)
{
    HANDLE own = INVALID_HANDLE_VALUE;
    if (::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS) ==
        0) {
        return false;
    }
    g_guarded = own;
    ::InterlockedExchange(&g_armed, 1);
    return true;
}

// The guard's end: disarmed, its handle closed; taken back first where asked.
void end_guard(bool taking_back)
{
    ::InterlockedExchange(&g_armed, 0);
    if (taking_back) {
        take_back();
    }
    if (g_guarded != INVALID_HANDLE_VALUE) {
        ::CloseHandle(g_guarded);
        g_guarded = INVALID_HANDLE_VALUE;
    }
}

bool truncate_disk_file(HANDLE h)
{
    LARGE_INTEGER zero{};
    return ::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) != 0 && ::SetEndOfFile(h) != 0;
}

BOOL WINAPI on_interrupt(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    if (::InterlockedExchange(&g_armed, 0) != 0) {
        take_back();
    }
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

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        if (is_open()) {
            ::CloseHandle(handle_of(handle_));
        }
        handle_ = other.release();
    }
    return *this;
}

File::~File()
{
    if (is_open()) {
        ::CloseHandle(handle_of(handle_));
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

bool File::write_all(std::span<const std::uint8_t> bytes) { return write_handle(handle_of(handle_), bytes); }

bool File::close() { return ::CloseHandle(handle_of(release())) != 0; }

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

bool names_file(const char* path, const File& file)
{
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

std::vector<std::uint8_t> read_from(HANDLE h, std::size_t count)
{
    std::vector<std::uint8_t> head(count);
    std::size_t got = 0;
    while (got < count) {
        DWORD n = 0;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(got);
        if (::ReadFile(h, head.data() + got, static_cast<DWORD>(count - got), &n, &at) == 0 || n == 0) {
            break;
        }
        got += n;
    }
    head.resize(got);
    return head;
}

} // namespace

std::vector<std::uint8_t> read_head(const char* path, std::size_t count)
{
    const HANDLE h = ::CreateFileW(wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::vector<std::uint8_t> head = is_disk_file(h) ? read_from(h, count) : std::vector<std::uint8_t>{};
    ::CloseHandle(h);
    return head;
}

int standard_stream_named(const char*) { return 0; } // Windows has no such names

Opening open_output(const char* path, Output& output)
{
    output.take_back();
    output.path_ = path;
    // Delete access, so that an interrupt can remove it; reading, so that the
    // check under the lock can read through the locked handle itself.
    const std::wstring name = wide(path);
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
    bool created = true;
    HANDLE h = ::CreateFileW(name.c_str(), kAccess, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        created = false;
        h = ::CreateFileW(name.c_str(), kAccess, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) { // a device (NUL) takes no delete access
        h = ::CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    }
    if (h == INVALID_HANDLE_VALUE) {
        return Opening::failed;
    }
    output.file = File(raw(h));
    if (!is_disk_file(h)) {
        return Opening::opened;
    }
    output.regular_ = true;
    // A file this run made and cannot guard or lock goes again.
    const auto remove_made = [&output, h] {
        FILE_DISPOSITION_INFO gone{};
        gone.DeleteFile = TRUE;
        ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
        output.file = File();
        return Opening::failed;
    };
    if (created) {
        // Made by this run: however it ends before the image is complete, the file goes again.
        if (!arm_guard(h)) {
            return remove_made();
        }
        output.guarded_ = true;
    }
    OVERLAPPED whole{};
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole) != 0) {
        return Opening::opened;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
        return Opening::opened; // no locks here
    }
    if (output.guarded_) {
        end_guard(false);
        output.guarded_ = false;
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            return remove_made();
        }
    }
    // Another run holds it: the file is that run's too, and this one waits
    // without taking anything back.
    OVERLAPPED again{};
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &again) == 0) {
        output.file = File();
        return Opening::failed;
    }
    return Opening::opened;
}

Output::~Output() { take_back(); }

std::optional<std::vector<std::uint8_t>> Output::head(const char* path, std::size_t count) const
{
    // The lock keeps every other handle out, so the locked one reads: it
    // is the locked file that is judged, and only while the name names it.
    if (!names_file(path, file)) {
        return std::nullopt;
    }
    const HANDLE h = handle_of(file.native());
    return is_disk_file(h) ? read_from(h, count) : std::vector<std::uint8_t>{};
}

bool Output::replace()
{
    if (!regular_) {
        return true;
    }
    const HANDLE h = handle_of(file.native());
    if (!guarded_) {
        if (!arm_guard(h)) {
            return false;
        }
        guarded_ = true;
    }
    if (!truncate_disk_file(h)) {
        take_back();
        return false;
    }
    return true;
}

void Output::keep()
{
    if (guarded_) {
        end_guard(false);
        guarded_ = false;
    }
}

void Output::take_back()
{
    if (guarded_) {
        end_guard(true);
        guarded_ = false;
    }
    file = File();
    lock_ = File();
    standard_stream_ = false;
    regular_ = false;
}

Messages messages_for(const char* output_path)
{
    if (output_path == nullptr) {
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
