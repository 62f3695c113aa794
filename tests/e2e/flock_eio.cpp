// Loaded into the program under test by LD_PRELOAD: every flock fails as it
// does on a file system that breaks down (EIO).
#include <cerrno>

extern "C" int flock(int, int)
{
    errno = EIO;
    return -1;
}
