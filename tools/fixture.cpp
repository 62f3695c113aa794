// Writes dithered monochrome PCX images: a synthetic picture (or a PGM
// photograph) dithered with a 4 x 4 ordered matrix or by error diffusion.
//
//   kolvex_fixture [options] WIDTH HEIGHT OUT.pcx
//     --picture gradient|rings|grain|noise|page   what to draw (default rings;
//                                      grain is rings with film grain, as a scan
//                                      has; page is rings set in two columns
//                                      with white margins, as a printed page)
//     --from FILE.pgm                  dither this binary PGM instead (its size wins)
//     --dither ordered|diffusion|random   (default ordered; random compares each
//                                      pixel with a threshold drawn from --seed)
//     --bytes-per-line N               BytesPerLine to declare (default: even, covering the width)
//     --seed N                         for the noise picture
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <iostream>
#include <string>
#include <vector>

#include "pcx/pcx_header.h"
#include "pcx/rle.h"

namespace {

using kolvex::PcxHeader;

// Width and height come either from the command line or, with --from, from the Pgm constructor,
// which overwrites them. A bytes_per_line of 0 means that main derives it from the width.
struct Options {
    std::string picture = "rings";
    std::string from;
    std::string dither = "ordered";
    long bytes_per_line = 0;
    unsigned seed = 1;
    long width = 0;
    long height = 0;
    std::string out;
};

[[noreturn]] void usage()
{
    std::cerr << "usage: kolvex_fixture [--picture gradient|rings|grain|noise|page] [--from FILE.pgm]\n"
                 "                      [--dither ordered|diffusion|random] [--bytes-per-line N] [--seed N]\n"
                 "                      WIDTH HEIGHT OUT.pcx\n";
    std::exit(2);
}

// A grey picture, 0 black to 255 white, produced one row at a time so that
// even very large images need memory for a row only.
class Picture {
public:
    virtual ~Picture() = default;
    // Fills grey[0] up to the width; the caller sizes the vector. Rows must be asked for once each
    // and from the top, because some pictures draw on a running generator or read a file in
    // sequence.
    virtual void row(long y, std::vector<int>& grey) = 0;
};

class Synthetic final : public Picture {
public:
    Synthetic(const Options& o)
        : w_(o.width), h_(o.height), state_(o.seed * 2654435761U + 1)
    {
        if (o.picture == "gradient") {
            kind_ = Kind::gradient;
        } else if (o.picture == "rings") {
            kind_ = Kind::rings;
        } else if (o.picture == "grain") {
            kind_ = Kind::grain;
        } else if (o.picture == "noise") {
            kind_ = Kind::noise;
        } else if (o.picture == "page") {
            kind_ = Kind::page;
        } else {
            usage();
        }
        // The horizontal wave depends on x alone, so it is worked out once here and reused for
        // each row. It has three periods across the width, scaled to 0..1: at width 12, column 1
        // gives 1.0 and column 3 gives 0.0.
        gx_.resize(static_cast<std::size_t>(w_));
        for (long x = 0; x < w_; ++x) {
            gx_[static_cast<std::size_t>(x)] = 0.5 + 0.5 * std::sin(6.2831853 * 3.0 * static_cast<double>(x) / static_cast<double>(w_));
        }
    }
    void row(long y, std::vector<int>& grey) override
    {
        // The vertical wave, two periods down the height, is constant within a row: 1.0 at y = 0,
        // 0.0 a quarter of the way down.
        const double fy = 0.5 + 0.5 * std::cos(6.2831853 * 2.0 * static_cast<double>(y) / static_cast<double>(h_));
        for (long x = 0; x < w_; ++x) {
            int v = 128;
            switch (kind_) {
            case Kind::gradient:
                // Dividing by w_ - 1 makes the last column exactly 255: width 5 gives 0, 63, 127,
                // 191, 255. A width of 1 would divide by zero, so it gets mid grey.
                v = w_ > 1 ? static_cast<int>(255 * x / (w_ - 1)) : 128;
                break;
            case Kind::noise:
                v = static_cast<int>(next() & 0xFF);
                break;
            case Kind::page:
                v = on_page(x, y) ? static_cast<int>(std::lround(255.0 * (0.5 * gx_[static_cast<std::size_t>(x)] + 0.5 * fy)))
                                  : 255;
                break;
            case Kind::rings:
            case Kind::grain:
                v = static_cast<int>(std::lround(255.0 * (0.5 * gx_[static_cast<std::size_t>(x)] + 0.5 * fy)));
                if (kind_ == Kind::grain) {
                    // The grain is -80 to 80, so the sum can leave the grey range and has to be
                    // clamped. The cast keeps the sum signed; unsigned arithmetic would wrap below
                    // zero.
                    v = std::clamp(v + static_cast<int>(next() % 161) - 80, 0, 255);
                }
                break;
            }
            grey[static_cast<std::size_t>(x)] = v;
        }
    }

private:
    enum class Kind { gradient, rings, grain, noise, page };
    // Margins of a tenth of the page, two columns with a gutter of a
    // fiftieth between them, and a white line between paragraphs.
    bool on_page(long x, long y) const
    {
        const long mx = w_ / 10;
        const long my = h_ / 10;
        const long gutter = w_ / 50;
        if (x < mx || x >= w_ - mx || y < my || y >= h_ - my) {
            return false;
        }
        // At width 1000 the columns are 100..489 and 510..899. Below width 100, gutter / 2 is 0
        // and the two columns meet.
        const long mid = w_ / 2;
        if (x >= mid - gutter / 2 && x < mid + gutter / 2) {
            return false;
        }
        // At height 1200 a paragraph is 100 rows, of which the last 12 are white. Below height 96
        // the white part rounds down to nothing; the minimum of 1 keeps the remainder below from
        // dividing by zero for heights under 12.
        const long paragraph = std::max(h_ / 12, 1L);
        return (y - my) % paragraph < paragraph - paragraph / 8;
    }
    std::uint32_t next()
    {
        // A linear congruential step modulo 2^32. The low bits of such a generator repeat after
        // short periods, so only the upper 16 are handed out.
        state_ = state_ * 1103515245U + 12345U;
        return state_ >> 16;
    }
    Kind kind_ = Kind::rings;
    long w_;
    long h_;
    std::uint32_t state_;
    std::vector<double> gx_;
};

class Pgm final : public Picture {
public:
    // Reads the header and stores the image's size in o, where main picks it up for its range
    // check and the PCX header. The stream is left at the first sample, ready for row().
    Pgm(const std::string& path, Options& o)
        : in_(path, std::ios::binary)
    {
        std::string magic;
        long maxval = 0;
        in_ >> magic;
        skip_comments();
        in_ >> o.width;
        skip_comments();
        in_ >> o.height;
        skip_comments();
        in_ >> maxval;
        // Exactly one whitespace byte separates maxval from the samples. Skipping more would
        // swallow leading samples whose values happen to be whitespace characters.
        in_.get();
        if (!in_ || magic != "P5" || maxval <= 0 || maxval > 255) {
            std::cerr << "kolvex_fixture: " << path << " is not an 8-bit binary PGM\n";
            std::exit(2);
        }
        maxval_ = maxval;
        line_.resize(static_cast<std::size_t>(o.width));
    }
    // The row number is ignored: each call takes the next line of the file.
    void row(long, std::vector<int>& grey) override
    {
        in_.read(reinterpret_cast<char*>(line_.data()), static_cast<std::streamsize>(line_.size()));
        for (std::size_t x = 0; x < line_.size(); ++x) {
            // Stretches 0..maxval to 0..255: with maxval 15, a sample of 7 becomes 119.
            grey[x] = static_cast<int>(static_cast<long>(line_[x]) * 255 / maxval_);
        }
    }

private:
    void skip_comments()
    {
        // Leading whitespace goes first so that peek() sees the start of a comment; the loop takes
        // several comment lines in a row.
        in_ >> std::ws;
        while (in_.peek() == '#') {
            std::string ignored;
            std::getline(in_, ignored);
            in_ >> std::ws;
        }
    }
    std::ifstream in_;
    long maxval_ = 255;
    std::vector<unsigned char> line_;
};

// The packets go straight to the file, so that a tall image needs memory for
// a row only. The buffer holds what the encoder reserves for a line of up to
// 65535 bytes.
class FileOutStream final : public kolvex::OutStream {
public:
    // The file is passed along as the context that store() gets back. This class does not close
    // it; main does.
    explicit FileOutStream(std::FILE* f, std::vector<std::uint8_t>& buffer)
        : OutStream(buffer, &store, f)
    {
    }

private:
    static bool store(void* f, std::span<const std::uint8_t> bytes)
    {
        return std::fwrite(bytes.data(), 1, bytes.size(), static_cast<std::FILE*>(f)) == bytes.size();
    }
};

// Each of 0..15 occurs once, so a flat grey turns a proportional number of the 16 cells white.
constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

} // namespace

int main(int argc, char** argv)
{
    Options o;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the word after the option and advances i, so that the loop does not see that word
        // again.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage();
            }
            return argv[++i];
        };
        if (a == "--picture") {
            o.picture = value();
        } else if (a == "--from") {
            o.from = value();
        } else if (a == "--dither") {
            o.dither = value();
        } else if (a == "--bytes-per-line") {
            o.bytes_per_line = std::stol(value());
        } else if (a == "--seed") {
            o.seed = static_cast<unsigned>(std::stoul(value()));
        } else {
            rest.push_back(a);
        }
    }
    // With --from, the output name may stand alone; a width and height given as well are accepted
    // but replaced by the file's.
    if (o.from.empty() ? rest.size() != 3 : (rest.size() != 3 && rest.size() != 1)) {
        usage();
    }
    o.out = rest.back();
    std::unique_ptr<Picture> picture;
    if (!o.from.empty()) {
        picture = std::make_unique<Pgm>(o.from, o);
    } else {
        o.width = std::stol(rest[0]);
        o.height = std::stol(rest[1]);
        picture = std::make_unique<Synthetic>(o);
    }
    // The header stores the last column and row in 16 bits, so 65536 is the largest side that
    // fits.
    if (o.width < 1 || o.height < 1 || o.width > 65536 || o.height > 65536) {
        usage();
    }
    // Rounds up to whole 16-bit words: width 16 gives 2 bytes, width 17 gives 4.
    const long bpl = o.bytes_per_line > 0 ? o.bytes_per_line : (o.width + 15) / 16 * 2;

    PcxHeader h;
    h.Manufacturer = kolvex::kPcxManufacturer;
    h.Version = 5;
    h.Encoding = 1;
    h.BitsPerPixel = 1;
    h.Xmax = static_cast<std::uint16_t>(o.width - 1);
    h.Ymax = static_cast<std::uint16_t>(o.height - 1);
    h.HDpi = h.VDpi = 300;
    for (std::size_t i = 3; i < 6; ++i) {
        h.Colormap[i] = 0xFF; // entry 0 black, entry 1 white
    }
    h.NPlanes = 1;
    h.BytesPerLine = static_cast<std::uint16_t>(bpl);
    h.PaletteInfo = 1;

    std::FILE* f = std::fopen(o.out.c_str(), "wb");
    if (f == nullptr) {
        std::perror(o.out.c_str());
        return 1;
    }
    std::vector<std::uint8_t> buffer(std::size_t{2} * 65536);
    FileOutStream out(f, buffer);
    kolvex::write_pcx_header(out, h);

    const bool diffusion = o.dither == "diffusion";
    const bool random = o.dither == "random";
    if (!diffusion && !random && o.dither != "ordered") {
        usage();
    }
    // Kept apart from the picture's own generator, so choosing random dithering does not change
    // the noise or grain a seed gives.
    std::uint32_t threshold_state = o.seed * 2246822519U + 7;
    std::vector<int> grey(static_cast<std::size_t>(o.width));
    // Errors are held in sixteenths, with pixel x at index x + 1. The spare cell at each end takes
    // what spills past the edges, so the loop needs no bounds tests.
    std::vector<int> err_this(static_cast<std::size_t>(o.width) + 2, 0);
    std::vector<int> err_next(static_cast<std::size_t>(o.width) + 2, 0);
    std::vector<std::uint8_t> line(static_cast<std::size_t>(bpl), 0);
    for (long y = 0; y < o.height; ++y) {
        picture->row(y, grey);
        std::fill(line.begin(), line.end(), 0);
        for (long x = 0; x < o.width; ++x) {
            bool white;
            if (diffusion) {
                const int v = grey[static_cast<std::size_t>(x)] + err_this[static_cast<std::size_t>(x) + 1] / 16;
                white = v >= 128;
                const int e = v - (white ? 255 : 0);
                // Floyd-Steinberg weights: 7 to the right, then 3, 5 and 1 below, sixteen in all.
                // A grey of 100 turns black with e = 100, and its right neighbour gains 700 / 16 =
                // 43.
                err_this[static_cast<std::size_t>(x) + 2] += 7 * e;
                err_next[static_cast<std::size_t>(x)] += 3 * e;
                err_next[static_cast<std::size_t>(x) + 1] += 5 * e;
                err_next[static_cast<std::size_t>(x) + 2] += 1 * e;
            } else if (random) {
                // A xorshift step; the top eight bits give a threshold of 0..255, so grey 0 is
                // never white.
                threshold_state ^= threshold_state << 13;
                threshold_state ^= threshold_state >> 17;
                threshold_state ^= threshold_state << 5;
                white = grey[static_cast<std::size_t>(x)] > static_cast<int>(threshold_state >> 24);
            } else {
                // Compares grey with 16 * b + 8 in integers. Grey 128 passes for b = 0..7, half
                // the cells; 0 passes for none and 255 for all.
                white = grey[static_cast<std::size_t>(x)] * 16 > kBayer[y % 4][x % 4] * 256 + 128;
            }
            // A declared BytesPerLine may be narrower than the width; pixels beyond it are
            // dropped, as they would land outside line. Pixel 10 sets bit 0x20 of byte 1.
            if (white && x < 8 * bpl) {
                line[static_cast<std::size_t>(x) / 8] |= static_cast<std::uint8_t>(0x80U >> (x % 8));
            }
        }
        // The errors gathered for the row below become current, and the used row is cleared to
        // gather the next.
        std::swap(err_this, err_next);
        std::fill(err_next.begin(), err_next.end(), 0);
        kolvex::word::encode_plane_lines(out, line.data(), static_cast<std::uint32_t>(bpl), 1);
    }
    // Packets still in the buffer must reach the file before it is closed. fclose comes first in
    // the test so that the file is closed even when a write failed, and its own result covers data
    // stdio was still holding.
    out.drain();
    if (std::fclose(f) != 0 || out.failed()) {
        std::perror(o.out.c_str());
        return 1;
    }
    return 0;
}
