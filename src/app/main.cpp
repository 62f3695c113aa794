#include <unistd.h>

#include "app/console.h"
#include "app/run.h"

int main(int argc, char** argv)
{
    int code = 0;
    {
        kolvex::Console console(STDOUT_FILENO, kolvex::Console::charset_for(STDOUT_FILENO));
        code = kolvex::run(argc, argv, console);
    }
    return code;
}
