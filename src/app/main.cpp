#include <csignal>
#include <unistd.h>

#include "app/console.h"
#include "app/run.h"

int main(int argc, char** argv)
{
    // The image is what matters: a reader of the messages that goes away
    // (kolvex a.pcx b.pcx | head -1) must not stop the conversion halfway.
    (void)std::signal(SIGPIPE, SIG_IGN);
    int code = 0;
    {
        kolvex::Console console(STDOUT_FILENO, kolvex::Console::charset_for(STDOUT_FILENO));
        code = kolvex::run(argc, argv, console);
    }
    return code;
}
