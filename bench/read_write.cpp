// What any converter must do at the least, in one process as Kolvex is one:
// reads IN to its end and writes BYTES bytes to OUT (created or emptied),
// both through 64 KiB buffers, as the tool reads and writes. The bytes
// written are the buffer's, whatever they are: writing costs the same for
// any.
//
//   read_write IN OUT BYTES
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        (void)std::fprintf(stderr, "usage: read_write IN OUT BYTES\n");
        return 2;
    }
    const int in = open(argv[1], O_RDONLY);
    const int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0) {
        std::perror(in < 0 ? argv[1] : argv[2]);
        return 1;
    }
    static unsigned char buffer[1 << 16];
    for (ssize_t n; (n = read(in, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            std::perror(argv[1]);
            return 1;
        }
    }
    for (unsigned long long left = std::strtoull(argv[3], nullptr, 10); left != 0;) {
        const size_t step = left < sizeof buffer ? static_cast<size_t>(left) : sizeof buffer;
        const ssize_t n = write(out, buffer, step);
        if (n <= 0) {
            std::perror(argv[2]);
            return 1;
        }
        left -= static_cast<unsigned long long>(n);
    }
    return close(out) == 0 ? 0 : 1;
}
