#include "app/console.h"
#include "app/platform.h"
#include "app/run.h"

int main(int argc, char** argv)
{
    kolvex::platform::start_process();
    int code = 0;
    {
        kolvex::Console console(kolvex::platform::console_charset(),
                                [](std::span<const std::uint8_t> bytes) { (void)kolvex::platform::console_write(bytes); });
        code = kolvex::run(argc, argv, console);
    }
    return code;
}
