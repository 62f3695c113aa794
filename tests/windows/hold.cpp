// For the Windows tests alone: holds a file open as another program might,
// for reading but sharing only writing and deleting, until its standard
// input ends; says "held" once it holds it.
//
//   hold.exe FILE
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 2) {
        return 2;
    }
    const HANDLE h = ::CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    ::CloseHandle(h);
    return 0;
}
