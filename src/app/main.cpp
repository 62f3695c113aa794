// The entry point on POSIX systems: the arguments are the program's as
// they come.
#include "app/run.h"

int main(int argc, char** argv) { return kolvex::program(argc, argv); }
