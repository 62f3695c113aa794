// Micro-benchmarks of the three hot loops of every coder set (the reference
// included), each over whole images, so that no loop meets the same bytes
// twice in a row and the branch predictor learns nothing it would not
// learn on a user's file.
//
//   kolvex_micro [IMAGE.pcx ...] [--benchmark_...]
//
// The images default to those bench/run.py makes in bench/work/ (grain,
// ramp, tall-ramp, page). Decoding reads an image's packets through 64 KiB
// buffers, as a file is read, into the four slots of a row; the block
// conversion and the encoder work on the rows the image converts to.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "convert/coders.h"
#include "convert/convert.h"
#include "convert/plan.h"
#include "pcx/pcx_header.h"
#include "pcx/stream.h"

namespace {

using namespace kolvex;

// Hands out its bytes 64 KiB at a time, as a file stream does.
class ChunkedInStream final : public InStream {
public:
    // The base class gets give together with this object's address, which comes back to give as
    // self.
    explicit ChunkedInStream(std::span<const std::uint8_t> bytes)
        : InStream(&give, this), bytes_(bytes)
    {
    }

private:
    // The refill call: points cur and end at the next slice of bytes_ itself, so nothing is copied
    // and the timing holds no memcpy. 150,000 bytes go out as 65,536, 65,536 and 18,928; after
    // that, or at once for an empty span, it returns false.
    static bool give(void* self, InStream& stream)
    {
        auto& s = *static_cast<ChunkedInStream*>(self);
        if (s.at_ == s.bytes_.size()) {
            return false;
        }
        const std::size_t n = std::min<std::size_t>(s.bytes_.size() - s.at_, 1 << 16);
        stream.cur = s.bytes_.data() + s.at_;
        stream.end = stream.cur + n;
        s.at_ += n;
        return true;
    }
    // A view only: the bytes belong to the caller and must outlive the stream.
    std::span<const std::uint8_t> bytes_;
    // Offset of the first byte not yet handed out.
    std::size_t at_ = 0;
};

// One input with everything the three loops need, made before any timing starts, so that each loop
// can be timed without the other two.
struct Image {
    std::string name;
    std::vector<std::uint8_t> file;
    PcxHeader header;
    Plan plan{};
    std::vector<std::uint8_t> scanlines; // every scanline decoded, for the block conversion
    std::vector<std::uint8_t> planes;    // every output row's plane lines, for the encoder
};

// Prepares an image in the order of a conversion: header, plan, scanlines, plane lines. The
// scanlines come from the same stream as the header, so the header has to be read first. A file
// whose header is refused ends the program with code 2.
Image load(const std::string& path)
{
    Image im;
    im.name = std::filesystem::path(path).stem().string();
    std::ifstream f(path, std::ios::binary);
    im.file.assign(std::istreambuf_iterator<char>(f), {});
    MemoryInStream in(im.file);
    (void)read_pcx_header(in, im.header);
    if (judge_header(im.header)) {
        std::fprintf(stderr, "%s: not a monochrome PCX image\n", path.c_str());
        std::exit(2);
    }
    im.plan = plan_conversion(im.header);
    const Plan& p = im.plan;
    // last_row is an index, hence the + 1; the widening makes the sizes below multiply as
    // std::size_t.
    const std::size_t rows = std::size_t{p.last_row} + 1;
    im.scanlines.resize(rows * kBlock * p.in_bytes_per_line + DecodeScratch::kSlack);
    DecodeScratch scratch(p.in_bytes_per_line);
    // What a scanline keeps depends on its place within its block row: with four slots, scanline 6
    // takes slot_keep[2]. The reference set decodes here, so every set is later timed on the same
    // input.
    for (std::size_t s = 0; s < rows * kBlock; ++s) {
        (void)reference::coders().decode_scanline(in, im.scanlines.data() + s * p.in_bytes_per_line,
                                                  p.scanline_bytes, p.slot_keep[s % kBlock], scratch);
    }
    im.planes.resize(rows * kPlanes * p.out_bytes_per_line);
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* slots[kBlock];
        // Output row r is made of kBlock neighbouring scanlines: with four slots, row 2 takes
        // scanlines 8 to 11.
        for (unsigned k = 0; k < kBlock; ++k) {
            slots[k] = im.scanlines.data() + (r * kBlock + k) * p.in_bytes_per_line;
        }
        default_coders().convert_block_row(slots, p, im.planes.data() + r * kPlanes * p.out_bytes_per_line);
    }
    return im;
}

// Times the unpacking of the whole image. The slots are overwritten row after row, so the memory
// written stays as small as one block row, however tall the image.
void decode(benchmark::State& state, const Image* im, const CoderSet* set)
{
    const Plan& p = im->plan;
    std::vector<std::uint8_t> slots(std::size_t{kBlock} * p.in_bytes_per_line);
    DecodeScratch scratch(p.decode_scratch_bytes);
    const std::span<const std::uint8_t> packets = std::span(im->file).subspan(kHeaderSize);
    for (auto _ : state) {
        // A new stream for each iteration, to begin again at the first packet.
        ChunkedInStream in(packets);
        for (std::uint32_t s = 0; s < (p.last_row + 1) * kBlock; ++s) {
            set->decode_scanline(in, slots.data() + (s % kBlock) * p.in_bytes_per_line, p.scanline_bytes,
                                 p.slot_keep[s % kBlock], scratch);
        }
        // Nothing reads the slots, so without this the compiler could drop the work that fills
        // them.
        benchmark::DoNotOptimize(slots.data());
    }
    // The rate counts the packed bytes behind the header, not the scanline bytes they unpack to.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(packets.size()));
}

// Times the block conversion alone, on the scanlines load decoded. One row's plane lines are the
// whole output store, overwritten by each row.
void block(benchmark::State& state, const Image* im, const CoderSet* set)
{
    const Plan& p = im->plan;
    std::vector<std::uint8_t> planes(std::size_t{kPlanes} * p.out_bytes_per_line);
    for (auto _ : state) {
        for (std::size_t r = 0; r <= p.last_row; ++r) {
            const std::uint8_t* slots[kBlock];
            for (unsigned k = 0; k < kBlock; ++k) {
                slots[k] = im->scanlines.data() + (r * kBlock + k) * p.in_bytes_per_line;
            }
            set->convert_block_row(slots, p, planes.data());
        }
        benchmark::DoNotOptimize(planes.data());
    }
    // Here the rate counts the scanline bytes read, so it does not compare directly with Decode's.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>((p.last_row + 1) * kBlock * p.in_bytes_per_line));
}

// Times the packing of the plane lines load made. The stream's writer takes whatever it is given
// and reports success.
void encode(benchmark::State& state, const Image* im, const CoderSet* set)
{
    const Plan& p = im->plan;
    // Stored nowhere: what is timed is the coder.
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(p.output_buffer_bytes, 1 << 16));
    OutStream out(buffer, [](void*, std::span<const std::uint8_t>) { return true; }, nullptr);
    // Bytes from one output row to the next in planes: all kPlanes lines of a row lie together.
    const std::size_t row = std::size_t{kPlanes} * p.out_bytes_per_line;
    for (auto _ : state) {
        for (std::size_t r = 0; r <= p.last_row; ++r) {
            set->encode_plane_lines(out, im->planes.data() + r * row, p.out_bytes_per_line, kPlanes);
        }
        // Hands on what is still in the buffer, so that no iteration leaves its last bytes to the
        // next.
        out.drain();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(im->planes.size()));
}

} // namespace

// Splits the arguments: words that begin with -- go to the benchmark library, all others are image
// paths.
int main(int argc, char** argv)
{
    std::vector<std::string> paths;
    // The library expects the program's name first, as in argv.
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        (std::string(argv[i]).rfind("--", 0) == 0 ? rest.push_back(argv[i]) : paths.push_back(argv[i]));
    }
    if (paths.empty()) {
        const std::filesystem::path work = std::filesystem::path(KOLVEX_BENCH_WORK);
        for (const char* name : {"grain-16384x16384", "ramp-16384x16384", "tall-ramp-4096x65532", "page-9920x14032"}) {
            const auto path = work / (std::string(name) + ".pcx");
            // A default image that is missing is passed over; only when none is there does the
            // program give up.
            if (std::filesystem::exists(path)) {
                paths.push_back(path.string());
            }
        }
        if (paths.empty()) {
            std::fprintf(stderr, "kolvex_micro: no images; bench/run.py makes them in %s\n", KOLVEX_BENCH_WORK);
            return 2;
        }
    }
    // Each registered benchmark keeps a pointer into this vector, so all images are loaded before
    // the first is registered and the vector must not grow afterwards.
    static std::vector<Image> images;
    images.reserve(paths.size());
    for (const std::string& path : paths) {
        images.push_back(load(path));
    }
    const CoderSets machine = coder_sets();
    std::vector<const CoderSet*> sets(machine.begin(), machine.end());
    sets.push_back(&reference::coders());
    for (const Image& im : images) {
        for (const CoderSet* set : sets) {
            // Names read Decode/IMAGE/SET, so a filter can pick a loop, an image or a set. Four
            // images and three sets would give 36 benchmarks.
            const std::string tail = "/" + im.name + "/" + set->name;
            benchmark::RegisterBenchmark(("Decode" + tail).c_str(), decode, &im, set)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Block" + tail).c_str(), block, &im, set)->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Encode" + tail).c_str(), encode, &im, set)->Unit(benchmark::kMillisecond);
        }
    }
    int count = static_cast<int>(rest.size());
    benchmark::Initialize(&count, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
