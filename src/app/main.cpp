// The entry point on POSIX systems. Windows enters through wmain, with the
// arguments in UTF-16, in its platform file.
#include "app/run.h"

#ifndef _WIN32
int main(int argc, char** argv) { return kolvex::program(argc, argv); }
#endif
