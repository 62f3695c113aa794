// The platform on Windows: wide-character file names, file handles, file
// indexes, LockFileEx, the console's own writes and Ctrl-C.
#include "app/platform.h"
#include "app/run.h"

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

// What the Ctrl-C handler needs of the guarded output: a handle of its own,
// valid after the run's is closed, and whether the output is armed.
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

bool File::truncate()
{
    const HANDLE h = handle_of(handle_);
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        return true;
    }
    LARGE_INTEGER zero{};
    return ::SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) != 0 && ::SetEndOfFile(h) != 0;
}

bool File::lock()
{
    const HANDLE h = handle_of(handle_);
    if (!is_disk_file(h)) {
        return true;
    }
    OVERLAPPED whole{};
    if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0) {
        return true;
    }
    return ::GetLastError() == ERROR_NOT_SUPPORTED || ::GetLastError() == ERROR_INVALID_FUNCTION; // no locks here
}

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

File open_output(const char* path, OutputOpening& how)
{
    // Delete access, so that an interrupt can remove it; reading, so that the
    // check under the lock can read through the locked handle itself.
    how = {};
    const std::wstring name = wide(path);
    constexpr DWORD kAccess = GENERIC_READ | GENERIC_WRITE | DELETE;
    HANDLE h = ::CreateFileW(name.c_str(), kAccess, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        how.created = true;
        return File(raw(h));
    }
    h = ::CreateFileW(name.c_str(), kAccess, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) { // a device (NUL) takes no delete access
        h = ::CreateFileW(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    }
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

std::optional<std::vector<std::uint8_t>> read_head_locked(const char*, const File& output, std::size_t count)
{
    // The lock keeps every other handle out, so the locked one reads: it
    // is the locked file that is judged, whatever the name names by now.
    const HANDLE h = handle_of(output.native());
    return is_disk_file(h) ? read_from(h, count) : std::vector<std::uint8_t>{};
}

void guard_output(const char*, const File& output, const OutputOpening&)
{
    forget_output();
    const HANDLE h = handle_of(output.native());
    HANDLE own = INVALID_HANDLE_VALUE;
    if (!is_disk_file(h) || ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &own, 0, FALSE,
                                              DUPLICATE_SAME_ACCESS) == 0) {
        return;
    }
    g_guarded = own;
    ::InterlockedExchange(&g_armed, 1);
}

void disarm_output() { ::InterlockedExchange(&g_armed, 0); }

void discard_output()
{
    disarm_output();
    take_back();
    forget_output();
}

void forget_output()
{
    disarm_output();
    if (g_guarded != INVALID_HANDLE_VALUE) {
        ::CloseHandle(g_guarded);
        g_guarded = INVALID_HANDLE_VALUE;
    }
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

// Windows hands the arguments over in UTF-16, so that any name it allows
// arrives whole; the program takes them in UTF-8.
int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        const int n = ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string a(n > 0 ? static_cast<std::size_t>(n) : 1, '\0');
        if (n > 0) {
            ::WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, a.data(), n, nullptr, nullptr);
        }
        a.resize(a.size() - 1);
        args.push_back(a);
    }
    std::vector<const char*> pointers;
    for (const auto& a : args) {
        pointers.push_back(a.c_str());
    }
    pointers.push_back(nullptr);
    return kolvex::program(argc, pointers.data());
}
