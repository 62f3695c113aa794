#include <new>

#include "app/console.h"
#include "app/messages.h"
#include "app/platform.h"
#include "app/run.h"

namespace {

int program(int argc, const char* const* argv)
{
    using namespace kolvex;
    if (!platform::start_process()) {
        return 4; // no standard descriptors to speak through, and none to spare
    }
    // Decided before the banner: with the image on standard output
    // (kolvex in.pcx /dev/stdout | ...), the texts must not run into it.
    const platform::Messages where = platform::messages_for(argc > 2 ? argv[2] : nullptr);
    Console console(
        platform::console_charset(where),
        [where](std::span<const std::uint8_t> bytes) { (void)platform::console_write(where, bytes); },
        platform::names_in_utf8());
    int code = 0;
    try {
        code = run(argc, argv, console);
    } catch (const std::bad_alloc&) {
        code = finish(console, Outcome::out_of_memory, {});
    }
    // A message ends without a line feed; on a terminal the prompt that
    // follows should not stand on its line.
    if (!console.at_line_start() && platform::console_is_terminal(where)) {
        console.text("\n");
    }
    console.flush();
    return code;
}

} // namespace

#ifdef _WIN32
#include <string>
#include <vector>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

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
    return program(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return program(argc, argv); }
#endif
