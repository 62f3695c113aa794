// Out of memory wherever it strikes: every call of the one allocation
// function is made to fail in turn, through whole conversions and whole
// runs of the program, until a run needs no more calls than it was allowed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/run.h"
#include "convert/plan.h"
#include "convert/coders.h"
#include "support/convert_run.h"
#include "support/failing_allocation.h"
#include "support/rows.h"

namespace kolvex {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;

// Three planes, a height that is no multiple of four, random pixels.
Bytes multi_plane_image()
{
    // Of the 23 scanlines, 20 fill five block rows and the last three leave the sixth one short.
    // 96 pixels fill the 12 bytes of a line exactly, so no padding is involved.
    constexpr unsigned width = 96, height = 23, bpl = 12, planes = 3;
    // The fixed seed gives the same 828 bytes on each call, so allocation counts and outputs can
    // be compared between runs.
    std::mt19937 rng(17);
    Bytes data(std::size_t{height} * planes * bpl);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(rng());
    }
    return testing::concat(testing::header_bytes(testing::mono_header(width, height, bpl, planes)),
                           testing::as_pairs(data));
}

// Holds pointers only, so the sets themselves must outlive the vector; the reference comes last.
std::vector<const CoderSet*> every_set()
{
    const CoderSets machine = coder_sets();
    std::vector<const CoderSet*> sets(machine.begin(), machine.end());
    sets.push_back(&reference::coders());
    return sets;
}

// A run with 0, which fails no call, gives the expected file and the number of calls. Then n
// climbs from 1, and each run must either fail cleanly or be the one that no longer reaches call
// n.
TEST(OutOfMemory, EveryAllocationOfAConversionCanFailAndNothingIsWritten)
{
    const Bytes file = multi_plane_image();
    for (const CoderSet* set : every_set()) {
        testing::fail_allocation_at(0);
        const testing::Converted whole = testing::convert_bytes(file, *set);
        ASSERT_EQ(whole.outcome, Outcome::converted) << set->name;
        const unsigned needed = testing::allocation_calls();
        for (unsigned n = 1;; ++n) {
            testing::fail_allocation_at(n);
            const testing::Converted c = testing::convert_bytes(file, *set);
            // A run that failed at call n has counted at least n calls, so a smaller count means
            // nothing failed. With 3 calls needed, n = 1 to 3 fail and n = 4 sees 3 < 4 and ends
            // the loop.
            if (testing::allocation_calls() < n) {
                EXPECT_EQ(n, needed + 1) << set->name;
                EXPECT_EQ(c.outcome, Outcome::converted) << set->name;
                EXPECT_EQ(c.file, whole.file) << set->name;
                break;
            }
            EXPECT_EQ(c.outcome, Outcome::out_of_memory) << set->name << ", call " << n;
            // This holds even for the last call, so all memory has to be obtained before the
            // header goes out.
            EXPECT_TRUE(c.file.empty()) << set->name << ", call " << n << ": nothing may be written";
            EXPECT_TRUE(c.rows.empty()) << set->name << ", call " << n;
        }
        std::cout << set->name << ": " << needed << " allocation calls a conversion\n";
    }
    // The loop leaves call n armed, and the setting outlasts this test; later tests in the same
    // process would meet it.
    testing::fail_allocation_at(0);
}

// The output's buffer is the caller's: one too small for the widest line the
// encoder reserves room for is refused before the header, like missing memory.
TEST(OutOfMemory, AnOutputBufferTooSmallForTheLinesIsRefusedBeforeTheHeader)
{
    const Bytes file = multi_plane_image();
    const std::size_t least = plan_conversion(testing::header_of(file)).output_buffer_bytes;
    const Bytes expected = testing::convert_bytes(file, reference::coders()).file;
    for (const CoderSet* set : every_set()) {
        // Both sides of the limit: one byte less is refused, the exact size must do. Each try
        // needs fresh streams, since a conversion consumes its input.
        for (const std::size_t capacity : {least - 1, least}) {
            testing::ChunkedInStream in(file, file.size());
            testing::MemoryOutStream out(capacity);
            const Outcome o = convert_image(in, out, initial_grey_palette(), {}, *set);
            if (capacity < least) {
                EXPECT_EQ(o, Outcome::out_of_memory) << set->name;
                EXPECT_TRUE(out.bytes().empty()) << set->name;
            } else {
                EXPECT_EQ(o, Outcome::converted) << set->name;
                EXPECT_EQ(out.bytes(), expected) << set->name;
            }
        }
    }
}

class TempFolder {
public:
    TempFolder()
        : path_(fs::temp_directory_path() / ("kolvex-oom-" + std::to_string(std::random_device{}())))
    {
        fs::create_directories(path_);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing a filesystem_error,
        // which would end the program if it left a destructor.
        fs::remove_all(path_, ignored);
    }
    fs::path operator/(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

void write_file(const fs::path& path, const std::string& bytes)
{
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // anyone reads it.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path)
{
    // A path that cannot be opened yields an empty string, just as an empty file does.
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

TEST(OutOfMemory, TheProgramSaysSoAndLeavesTheOutputUntouchedOrEmpty)
{
    const TempFolder dir;
    const fs::path input = dir / "in.pcx", output = dir / "out.pcx";
    const Bytes image = multi_plane_image();
    write_file(input, std::string(image.begin(), image.end()));
    const std::string before = "no image here yet\n"; // no PCX image: it may be replaced

    const std::string in_arg = input.string(), out_arg = output.string();
    auto run_once = [&](unsigned fail_at, std::string& shown) {
        // Restored before every run, or the comparison with the old text would see what the
        // previous run left.
        write_file(output, before);
        testing::fail_allocation_at(fail_at);
        shown.clear();
        Console console(Console::Charset::cp437,
                        [&shown](std::span<const std::uint8_t> b) { shown.append(b.begin(), b.end()); });
        const char* argv[] = {"kolvex", in_arg.c_str(), out_arg.c_str(), nullptr};
        const int code = run(3, argv, console);
        // The out-of-memory text has no line end, so it may still be held back when run returns.
        console.flush();
        return code;
    };

    std::string shown;
    ASSERT_EQ(run_once(0, shown), 0) << shown;
    // Read before convert_bytes below, whose own allocations would raise the count.
    const unsigned needed = testing::allocation_calls();
    const std::string whole = read_file(output);
    const Bytes expected = testing::convert_bytes(image, default_coders()).file;
    ASSERT_EQ(whole, std::string(expected.begin(), expected.end()));

    for (unsigned n = 1;; ++n) {
        const int code = run_once(n, shown);
        if (testing::allocation_calls() < n) {
            EXPECT_EQ(n, needed + 1);
            EXPECT_EQ(code, 0) << shown;
            EXPECT_EQ(read_file(output), whole);
            break;
        }
        EXPECT_EQ(code, 4) << "call " << n;
        EXPECT_TRUE(shown.ends_with("\nNicht genug Speicher f\x81r das Bild")) << "call " << n << ": " << shown;
        const std::string after = read_file(output);
        // A partly written image is neither of the two, so it fails here.
        EXPECT_TRUE(after == before || after.empty())
            << "call " << n << ": " << after.size() << " bytes, neither untouched nor empty";
    }
    std::cout << needed << " allocation calls a run of the program\n";
    testing::fail_allocation_at(0);
}

} // namespace
} // namespace kolvex
