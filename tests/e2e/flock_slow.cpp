// Loaded into the program under test by LD_PRELOAD: the first flock takes
// its time, as on a network file system, and says when it has begun by
// making the file KOLVEX_FLOCK_BEGUN names; then the real flock.
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

extern "C" int flock(int fd, int operation)
{
    static bool first = true;
    if (first) {
        first = false;
        if (const char* begun = std::getenv("KOLVEX_FLOCK_BEGUN")) {
            const int mark = ::open(begun, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (mark >= 0) {
                ::close(mark);
            }
        }
        timespec left{0, 400 * 1000 * 1000};
        // A signal that is let in ends the sleep early, as it would end the wait.
        (void)::nanosleep(&left, &left);
    }
    using Flock = int (*)(int, int);
    static const auto real = reinterpret_cast<Flock>(::dlsym(RTLD_NEXT, "flock"));
    if (real == nullptr) {
        errno = ENOSYS;
        return -1;
    }
    return real(fd, operation);
}
