// One whole conversion on bytes in memory, by the word-wise set (what the
// browser's module runs), timed: the native figure the module is measured
// against. Prints the median of the given number of runs, in milliseconds.
//
//   kolvex_convert_memory FILE.pcx [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "convert/convert.h"
#include "pcx/stream.h"

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: kolvex_convert_memory FILE.pcx [RUNS]\n");
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> input{std::istreambuf_iterator<char>(f), {}};
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        kolvex::MemoryInStream in(input);
        std::vector<std::uint8_t> buffer(1 << 16);
        kolvex::CollectedBytes collected;
        kolvex::MemoryOutStream out(buffer, collected);
        const auto start = std::chrono::steady_clock::now();
        const kolvex::Outcome o =
            kolvex::convert_image(in, out, kolvex::initial_grey_palette(), {}, *kolvex::coder_sets().back()); // the word set
        const auto end = std::chrono::steady_clock::now();
        if (o != kolvex::Outcome::converted && o != kolvex::Outcome::input_incomplete) {
            std::fprintf(stderr, "not converted\n");
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%.1f\n", ms[ms.size() / 2]);
    return 0;
}
