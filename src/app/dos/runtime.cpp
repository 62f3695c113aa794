// What a C++ program needs beneath it and DOS does not give: the memory
// functions, an allocator over the rest of the data segment, the
// arithmetic helpers the compiler calls for 64-bit numbers (the 32-bit
// libgcc does not run in 16-bit mode), the few C++ runtime functions the
// standard headers call, and the arguments from the command tail.
//
// Every pointer is an offset into the one data segment (DS = SS), so none
// may pass 0xFFFF: the allocator never hands out memory beyond it, and says
// so where it would have to.
#include <cstddef>
#include <cstdint>
#include <new>

#include "app/dos/dos.h"

// This file is the runtime, so it defines what the C library, libgcc and
// the C++ library would: names reserved for them, in their namespaces.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,cert-dcl58-cpp)

extern "C" {

// Set by the start code.
char dos_command_tail[128]; // length byte, the tail as typed, a carriage return
std::uint16_t dos_psp_segment;
volatile std::uint8_t dos_critical_error;

void* memcpy(void* d, const void* s, std::size_t n)
{
    auto* o = static_cast<unsigned char*>(d);
    const auto* i = static_cast<const unsigned char*>(s);
    while (n-- != 0) {
        *o++ = *i++;
    }
    return d;
}

void* memmove(void* d, const void* s, std::size_t n)
{
    auto* o = static_cast<unsigned char*>(d);
    const auto* i = static_cast<const unsigned char*>(s);
    if (o < i) {
        while (n-- != 0) {
            *o++ = *i++;
        }
    } else {
        while (n-- != 0) {
            o[n] = i[n];
        }
    }
    return d;
}

void* memset(void* d, int c, std::size_t n)
{
    auto* o = static_cast<unsigned char*>(d);
    while (n-- != 0) {
        *o++ = static_cast<unsigned char>(c);
    }
    return d;
}

int memcmp(const void* a, const void* b, std::size_t n)
{
    const auto* x = static_cast<const unsigned char*>(a);
    const auto* y = static_cast<const unsigned char*>(b);
    for (; n != 0; --n, ++x, ++y) {
        if (*x != *y) {
            return *x < *y ? -1 : 1;
        }
    }
    return 0;
}

void* memchr(const void* s, int c, std::size_t n)
{
    const auto* p = static_cast<const unsigned char*>(s);
    for (; n != 0; --n, ++p) {
        if (*p == static_cast<unsigned char>(c)) {
            return const_cast<unsigned char*>(p);
        }
    }
    return nullptr;
}

std::size_t strlen(const char* s)
{
    std::size_t n = 0;
    while (s[n] != '\0') {
        ++n;
    }
    return n;
}

int strcmp(const char* a, const char* b)
{
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<unsigned char>(*a) - static_cast<unsigned char>(*b);
}

// --- The allocator ---------------------------------------------------------
//
// Blocks between the end of .bss and the stack's reserve, each after a
// header of its size (a multiple of 4, its low bit set while in use);
// freed blocks are merged with free neighbours as the list is walked.

extern char __bss_end[];
constexpr std::uint32_t kSegmentEnd = 0x10000;

struct Header {
    std::uint32_t size; // of the whole block, header included; bit 0: in use
};

Header* g_first = nullptr;
std::uint32_t g_end = 0;

void heap_start()
{
    const std::uint32_t start = (reinterpret_cast<std::uint32_t>(__bss_end) + 3U) & ~3U;
    g_end = kSegmentEnd - kolvex::dos::kStackBytes;
    g_first = reinterpret_cast<Header*>(start);
    g_first->size = (g_end - start) & ~3U;
}

void* malloc(std::size_t n)
{
    if (g_first == nullptr) {
        heap_start();
    }
    static_assert(sizeof(Header) == kolvex::dos::kBlockHeader);
    const std::uint32_t want = kolvex::dos::block_bytes(static_cast<std::uint32_t>(n));
    if (n > kSegmentEnd || want < n) {
        return nullptr;
    }
    for (auto at = reinterpret_cast<std::uint32_t>(g_first); at < g_end;) {
        auto* h = reinterpret_cast<Header*>(at);
        if ((h->size & 1U) == 0) {
            // Merge the free blocks that follow.
            for (std::uint32_t next = at + h->size; next < g_end;) {
                auto* n2 = reinterpret_cast<Header*>(next);
                if ((n2->size & 1U) != 0) {
                    break;
                }
                h->size += n2->size;
                next = at + h->size;
            }
            if (h->size >= want) {
                if (h->size - want >= sizeof(Header) + 4) {
                    auto* rest = reinterpret_cast<Header*>(at + want);
                    rest->size = h->size - want;
                    h->size = want;
                }
                h->size |= 1U;
                kolvex::dos::check_offset(at + (h->size & ~3U));
                return h + 1;
            }
        }
        at += h->size & ~3U;
    }
    return nullptr;
}

void free(void* p)
{
    if (p != nullptr) {
        static_cast<Header*>(p)[-1].size &= ~1U;
    }
}

void* calloc(std::size_t count, std::size_t size)
{
    const std::uint32_t n = static_cast<std::uint32_t>(count) * static_cast<std::uint32_t>(size);
    if (size != 0 && n / size != count) {
        return nullptr;
    }
    void* p = malloc(n);
    if (p != nullptr) {
        memset(p, 0, n);
    }
    return p;
}

// --- 64-bit arithmetic -----------------------------------------------------

std::uint64_t __udivdi3(std::uint64_t n, std::uint64_t d)
{
    if (d == 0) {
        __builtin_trap();
    }
    std::uint64_t q = 0;
    std::uint64_t r = 0;
    for (int i = 63; i >= 0; --i) {
        r = (r << 1) | ((n >> i) & 1U);
        if (r >= d) {
            r -= d;
            q |= std::uint64_t{1} << i;
        }
    }
    return q;
}

std::int64_t __divdi3(std::int64_t n, std::int64_t d)
{
    const bool negative = (n < 0) != (d < 0);
    const std::uint64_t q = __udivdi3(n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n),
                                      d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d));
    return static_cast<std::int64_t>(negative ? 0 - q : q);
}

int __ctzdi2(std::uint64_t x)
{
    const auto low = static_cast<std::uint32_t>(x);
    return low != 0 ? __builtin_ctz(low) : 32 + __builtin_ctz(static_cast<std::uint32_t>(x >> 32));
}

// --- The C++ runtime -------------------------------------------------------

// The program's arguments from the command tail, as typed: words between
// blanks and tabs.
extern "C" int dos_main(int argc, const char* const* argv);
using Constructor = void (*)();
extern Constructor __init_array_start[];
extern Constructor __init_array_end[];

int dos_start()
{
    for (Constructor* c = __init_array_start; c != __init_array_end; ++c) {
        (*c)();
    }
    static char words[129];
    static const char* argv[64];
    int argc = 0;
    argv[argc++] = "KOLVEX";
    const auto length = static_cast<unsigned char>(dos_command_tail[0]);
    int at = 0;
    for (int i = 1; i <= length && i < 128;) {
        while (i <= length && (dos_command_tail[i] == ' ' || dos_command_tail[i] == '\t')) {
            ++i;
        }
        if (i > length || dos_command_tail[i] == '\r') {
            break;
        }
        if (argc < 63) {
            argv[argc++] = words + at;
        }
        while (i <= length && dos_command_tail[i] != ' ' && dos_command_tail[i] != '\t' &&
               dos_command_tail[i] != '\r') {
            words[at++] = dos_command_tail[i++];
        }
        words[at++] = '\0';
    }
    argv[argc] = nullptr;
    return dos_main(argc, argv);
}

} // extern "C"

// Out of memory in the standard library's own allocations ends the run as
// out of memory; so does every other failure it would throw for. (Only what
// the program's code asks for is here: something new the linker misses says
// so by name.)
void* operator new(std::size_t n)
{
    void* p = malloc(n);
    if (p == nullptr) {
        kolvex::dos::out_of_memory();
    }
    return p;
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, std::size_t) noexcept { free(p); }

namespace std {
void __throw_bad_alloc() { kolvex::dos::out_of_memory(); }
void __throw_length_error(const char*) { kolvex::dos::out_of_memory(); }
void __throw_logic_error(const char*) { kolvex::dos::out_of_memory(); }
void __throw_bad_function_call() { kolvex::dos::out_of_memory(); }
void __glibcxx_assert_fail(const char*, int, const char*, const char*) noexcept { kolvex::dos::out_of_memory(); }
} // namespace std
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp,cert-dcl58-cpp)
