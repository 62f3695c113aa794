#include <cstdlib>
#include <new>

#include "app/console.h"
#include "app/messages.h"
#include "app/platform.h"
#include "app/run.h"

namespace kolvex {
namespace {

#if defined(__cpp_exceptions)
// Where the texts go, and the console once there is one: what the end
// below needs, set before anything else can run out of memory.
platform::Messages g_where = platform::Messages::standard_output;
Console* g_console = nullptr;

// Out of memory anywhere in the program, the console and the name of the
// messages' stream included: operator new calls this instead of throwing.
// A throw would need memory of its own, and the C++ runtime's emergency
// pool for that may itself be missing under a tight limit. The run ends
// here as it does where the image's stores cannot be allocated: the output
// left empty, the message (through the console, whose room was allocated
// with it), exit code 4, and no other text.
[[noreturn]] void end_out_of_memory()
{
    platform::empty_the_output();
    if (g_console != nullptr) {
        (void)report(*g_console, Outcome::out_of_memory, {});
        if (!g_console->at_line_start() && platform::console_is_terminal(g_where)) {
            g_console->text("\n");
        }
        g_console->flush();
    } else {
        const std::string_view text = text_of(Outcome::out_of_memory);
        (void)platform::console_write(g_where, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    std::_Exit(4);
}
#endif

} // namespace

int program(int argc, const char* const* argv)
{
#if defined(__cpp_exceptions)
    std::set_new_handler(end_out_of_memory);
#endif
    if (!platform::start_process()) {
        return 4; // no standard descriptors to speak through, and none to spare
    }
    // Decided before the banner: with the image on standard output
    // (kolvex in.pcx /dev/stdout | ...), the texts must not run into it.
    const platform::Messages where = platform::messages_for(argc > 2 ? argv[2] : nullptr);
    Console console(
        platform::console_charset(where),
        [where](std::span<const std::uint8_t> bytes) { (void)platform::console_write(where, bytes); },
        platform::names_in_utf8(), platform::console_is_terminal(where));
    int code = 0;
#if defined(__cpp_exceptions)
    g_where = where;
    g_console = &console;
    try {
        code = run(argc, argv, console);
    } catch (const std::bad_alloc&) {
        code = report(console, Outcome::out_of_memory, {}); // an allocation that throws all the same
    }
#else
    code = run(argc, argv, console); // where nothing throws, out of memory ends the run on its own (dos/main.cpp)
#endif
    // A message ends without a line feed; on a terminal the prompt that
    // follows should not stand on its line.
    if (!console.at_line_start() && platform::console_is_terminal(where)) {
        console.text("\n");
    }
    console.flush();
#if defined(__cpp_exceptions)
    g_console = nullptr;
#endif
    return code;
}

} // namespace kolvex
