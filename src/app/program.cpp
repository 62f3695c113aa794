#include <new>

#include "app/console.h"
#include "app/messages.h"
#include "app/platform.h"
#include "app/run.h"

namespace kolvex {

int program(int argc, const char* const* argv)
{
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
    try {
        code = run(argc, argv, console);
    } catch (const std::bad_alloc&) {
        code = report(console, Outcome::out_of_memory, {});
    }
#else
    code = run(argc, argv, console); // where nothing throws, out of memory ends the run on its own
#endif
    // A message ends without a line feed; on a terminal the prompt that
    // follows should not stand on its line.
    if (!console.at_line_start() && platform::console_is_terminal(where)) {
        console.text("\n");
    }
    console.flush();
    return code;
}

} // namespace kolvex
