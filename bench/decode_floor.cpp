// The floor every converter is measured against: read the file through a
// 64 KiB fread buffer and undo the run-length coding byte by byte into a
// checksum. Nothing else.
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        (void)std::fprintf(stderr, "usage: decode_floor FILE.pcx\n");
        return 2;
    }
    std::FILE* f = std::fopen(argv[1], "rb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    static unsigned char buf[1 << 16];
    unsigned long long sum = 0, bytes = 0;
    std::size_t n = std::fread(buf, 1, 128, f); // the header
    if (n != 128) {
        return 1;
    }
    int pending = -1; // a run byte waiting for its value
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned c = buf[i];
            if (pending >= 0) {
                for (int k = 0; k < pending; ++k) {
                    sum = sum * 31 + c;
                }
                bytes += static_cast<unsigned>(pending);
                pending = -1;
            } else if (c >= 0xC0) {
                pending = static_cast<int>(c & 0x3F);
            } else {
                sum = sum * 31 + c;
                ++bytes;
            }
        }
    }
    (void)std::fclose(f);
    std::printf("%llu bytes, checksum %016llx\n", bytes, sum);
    return 0;
}
