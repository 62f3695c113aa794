// The entry point on MS-DOS: the start code (start.S) hands over the
// command tail as arguments; and the way out when memory runs short, which
// the runtime takes where the standard library would have thrown.
#include <string_view>

#include "app/dos/dos.h"
#include "app/messages.h"
#include "app/platform.h"
#include "app/run.h"

extern "C" void dos_unhook_break(); // start.S

namespace kolvex::dos {

void out_of_memory()
{
    platform::empty_the_output();
    const std::string_view text = text_of(Outcome::out_of_memory);
    (void)platform::console_write(platform::Messages::standard_output,
                                  {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    (void)platform::console_write(platform::Messages::standard_output, {reinterpret_cast<const std::uint8_t*>("\n"), 1});
    dos_unhook_break();
    asm volatile("int $0x21" : : "a"(static_cast<std::uint16_t>(0x4C04)) : "memory");
    __builtin_unreachable();
}

} // namespace kolvex::dos

extern "C" int dos_main(int argc, const char* const* argv) { return kolvex::program(argc, argv); }
