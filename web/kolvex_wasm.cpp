// The module the browser page runs: the core and the program's own texts,
// as a few plain functions for JavaScript. A conversion runs as
// `kolvex NAME OUTPUT [SWITCH]` would on a UTF-8 terminal, on bytes in
// memory; what it wrote and what it said stay here until the next one.
// Beside the tool's own work, the module makes what the page shows: reduced
// previews of the input and the result, and the result's rows in the form
// a PNG image takes them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/console.h"
#include "app/messages.h"
#include "app/session.h"
#include "convert/block_convert.h"
#include "convert/plan.h"
#include "pcx/pcx_header.h"
#include "pcx/rle.h"
#include "pcx/stream.h"

#define KOLVEX_EXPORT(name) extern "C" __attribute__((export_name(#name)))

// Told after every output row: the page's progress bar.
extern "C" __attribute__((import_module("env"), import_name("kolvex_progress"))) void
kolvex_progress(std::uint32_t row, std::uint32_t last_row);

namespace {

using namespace kolvex;

CollectedBytes g_output;  // the last result, byte for byte what the tool writes
CollectedBytes g_text;    // what the tool said, in UTF-8
CollectedBytes g_picture; // the last preview or image rows asked for
std::uint32_t g_picture_width = 0;
std::uint32_t g_picture_height = 0;

void report_row(void*, std::uint32_t row, std::uint32_t last_row) { kolvex_progress(row, last_row); }

// Reduces a picture of w x h grey values (got row by row from `row`) to at
// most max_w x max_h RGBA pixels, each the mean of the pixels it covers.
template <class Row>
bool reduce(std::uint32_t w, std::uint32_t h, std::uint32_t max_w, std::uint32_t max_h, Row row)
{
    g_picture.clear();
    double scale = 1.0;
    if (w > max_w) {
        scale = static_cast<double>(max_w) / w;
    }
    if (h * scale > max_h) {
        scale = static_cast<double>(max_h) / h;
    }
    const auto pw = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(w * scale));
    const auto ph = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(h * scale));
    const std::size_t n = std::size_t{pw} * ph;
    auto* sums = static_cast<std::uint32_t*>(std::calloc(n, sizeof(std::uint32_t)));
    auto* counts = static_cast<std::uint32_t*>(std::calloc(n, sizeof(std::uint32_t)));
    auto* columns = static_cast<std::uint32_t*>(std::malloc(std::size_t{w} * sizeof(std::uint32_t)));
    auto* greys = static_cast<std::uint8_t*>(std::malloc(w));
    bool ok = sums != nullptr && counts != nullptr && columns != nullptr && greys != nullptr;
    if (ok) {
        for (std::uint32_t x = 0; x < w; ++x) {
            columns[x] = static_cast<std::uint32_t>(std::uint64_t{x} * pw / w);
        }
        for (std::uint32_t y = 0; y < h; ++y) {
            row(y, greys);
            const std::size_t at = std::size_t{static_cast<std::uint32_t>(std::uint64_t{y} * ph / h)} * pw;
            for (std::uint32_t x = 0; x < w; ++x) {
                sums[at + columns[x]] += greys[x];
                ++counts[at + columns[x]];
            }
        }
        for (std::size_t i = 0; i < n && ok; ++i) {
            const auto v = static_cast<std::uint8_t>(counts[i] == 0 ? 0 : (sums[i] + counts[i] / 2) / counts[i]);
            const std::uint8_t rgba[4] = {v, v, v, 0xFF};
            ok = g_picture.append(rgba);
        }
    }
    std::free(sums);
    std::free(counts);
    std::free(columns);
    std::free(greys);
    g_picture_width = ok ? pw : 0;
    g_picture_height = ok ? ph : 0;
    return ok;
}

// Reads the scanlines of a PCX file one after the other, the way the tool
// does (packets, or plain bytes for Encoding 0).
class Scanlines {
public:
    Scanlines(std::span<const std::uint8_t> file, std::uint32_t total, std::uint32_t keep)
        : in_(file.size() > kHeaderSize ? file.subspan(kHeaderSize) : std::span<const std::uint8_t>{}),
          plain_(file.size() > 2 && file[2] == kPlainEncoding), total_(total), keep_(keep), line_(keep), scratch_(keep)
    {
    }
    bool ok() const { return line_ && scratch_; }
    // The next scanline's first `keep` bytes (what the file lacks, zero).
    const std::uint8_t* next()
    {
        std::memset(line_.data(), 0, keep_);
        if (plain_) {
            (void)read_scanline(in_, line_.data(), total_, keep_);
        } else {
            (void)word::decode_scanline(in_, line_.data(), total_, keep_, scratch_);
        }
        return line_.data();
    }

private:
    MemoryInStream in_;
    bool plain_;
    std::uint32_t total_, keep_;
    ZeroedBytes line_;
    DecodeScratch scratch_;
};

PcxHeader header_of(std::span<const std::uint8_t> file)
{
    HeaderBytes b{};
    if (!file.empty()) {
        std::memcpy(b.data(), file.data(), std::min(file.size(), b.size()));
    }
    return parse_header(b);
}

} // namespace

KOLVEX_EXPORT(kolvex_alloc) std::uint8_t* kolvex_alloc(std::size_t n) { return static_cast<std::uint8_t*>(std::malloc(n == 0 ? 1 : n)); }
KOLVEX_EXPORT(kolvex_free) void kolvex_free(std::uint8_t* p) { std::free(p); }

// Converts `size` bytes at `input` (nullptr: there was no memory for them)
// as `kolvex INPUT_NAME OUTPUT_NAME [SWITCH]` would (switch_argument
// nullptr: none); returns the exit code.
namespace {

// The session's streams over bytes in memory: the input as it came (or
// nullptr, when there was no memory for it), the output into g_output.
class MemorySession {
public:
    MemorySession(const std::uint8_t* input, std::size_t size)
        : has_input_(input != nullptr), buffer_(1 << 16), in_({input, has_input_ ? size : 0}),
          out_({buffer_.data(), buffer_.size()}, g_output)
    {
    }
    bool ready() const { return has_input_ && buffer_; }
    InStream& input() { return in_; }
    OutStream& output() { return out_; }
    // What could not be kept is no result at all.
    Outcome settle(Outcome outcome)
    {
        if (!g_output.failed()) {
            return outcome;
        }
        g_output.clear();
        return Outcome::out_of_memory;
    }

private:
    bool has_input_;
    ZeroedBytes buffer_;
    MemoryInStream in_;
    MemoryOutStream out_;
};

} // namespace

// Converts `size` bytes at `input` (nullptr: there was no memory for them)
// as `kolvex INPUT_NAME OUTPUT_NAME [SWITCH]` would (switch_argument
// nullptr: none); returns the exit code.
KOLVEX_EXPORT(kolvex_convert)
int kolvex_convert(const std::uint8_t* input, std::size_t size, const char* input_name, const char* output_name,
                   const char* switch_argument)
{
    g_output.clear();
    g_text.clear();
    Console console(Console::Charset::utf8, [](std::span<const std::uint8_t> bytes) { (void)g_text.append(bytes); });
    console.text(texts::banner);
    const std::string in_shown = shown_name(input_name);
    const std::string out_shown = shown_name(output_name);
    MemorySession session(input, size);
    const int code = run_session(console, {in_shown, out_shown}, switch_argument, session, {report_row, nullptr});
    // As on a terminal: the prompt that would follow starts its own line.
    if (!console.at_line_start()) {
        console.text("\n");
    }
    console.flush();
    return code;
}

KOLVEX_EXPORT(kolvex_output) const std::uint8_t* kolvex_output() { return g_output.bytes().data(); }
KOLVEX_EXPORT(kolvex_output_size) std::size_t kolvex_output_size() { return g_output.bytes().size(); }
KOLVEX_EXPORT(kolvex_text) const std::uint8_t* kolvex_text() { return g_text.bytes().data(); }
KOLVEX_EXPORT(kolvex_text_size) std::size_t kolvex_text_size() { return g_text.bytes().size(); }
KOLVEX_EXPORT(kolvex_picture) const std::uint8_t* kolvex_picture() { return g_picture.bytes().data(); }
KOLVEX_EXPORT(kolvex_picture_size) std::size_t kolvex_picture_size() { return g_picture.bytes().size(); }
KOLVEX_EXPORT(kolvex_picture_width) std::uint32_t kolvex_picture_width() { return g_picture_width; }
KOLVEX_EXPORT(kolvex_picture_height) std::uint32_t kolvex_picture_height() { return g_picture_height; }

// The input as the tool sees it (the first plane of each scanline, set
// pixels white), reduced to at most max_w x max_h RGBA pixels. False for an
// input the tool refuses.
KOLVEX_EXPORT(kolvex_preview_input)
bool kolvex_preview_input(const std::uint8_t* input, std::size_t size, std::uint32_t max_w, std::uint32_t max_h)
{
    const std::span<const std::uint8_t> file(input, size);
    const PcxHeader h = header_of(file);
    if (judge_header(h)) {
        return false;
    }
    const std::uint32_t w = std::uint32_t{static_cast<std::uint16_t>(h.Xmax - h.Xmin)} + 1;
    const std::uint32_t lines = std::uint32_t{static_cast<std::uint16_t>(h.Ymax - h.Ymin)} + 1;
    Scanlines scan(file, std::uint32_t{h.NPlanes} * h.BytesPerLine, h.BytesPerLine);
    const std::uint32_t bits = 8 * std::uint32_t{h.BytesPerLine};
    return scan.ok() && reduce(w, lines, max_w, max_h, [&](std::uint32_t, std::uint8_t* greys) {
               const std::uint8_t* line = scan.next();
               for (std::uint32_t x = 0; x < w; ++x) {
                   greys[x] = x < bits && get_pixel(line, x) != 0 ? 0xFF : 0x00;
               }
           });
}

// The rows of the last result, one after the other, each as the grey level
// (0 to 15) of every one of its pixels.
class ResultRows {
public:
    const PcxHeader header = header_of(g_output.bytes());
    const std::uint32_t width = std::uint32_t{static_cast<std::uint16_t>(header.Xmax - header.Xmin)} + 1;
    const std::uint32_t rows = std::uint32_t{static_cast<std::uint16_t>(header.Ymax - header.Ymin)} + 1;

    bool ok() const { return g_output.bytes().size() >= kHeaderSize && scan_.ok() && levels_; }
    const std::uint8_t* next()
    {
        const std::uint8_t* planes = scan_.next();
        for (std::uint32_t x = 0; x < width; ++x) {
            unsigned level = 0;
            for (unsigned p = 0; p < kPlanes; ++p) {
                level |= get_pixel(planes + std::size_t{p} * bpl_, x) << p;
            }
            levels_.data()[x] = static_cast<std::uint8_t>(level);
        }
        return levels_.data();
    }

private:
    std::uint32_t bpl_ = header.BytesPerLine;
    Scanlines scan_{g_output.bytes(), kPlanes * bpl_, kPlanes * bpl_};
    ZeroedBytes levels_{width};
};

// The last result in its palette's greys, reduced as the input's preview.
KOLVEX_EXPORT(kolvex_preview_result) bool kolvex_preview_result(std::uint32_t max_w, std::uint32_t max_h)
{
    ResultRows result;
    return result.ok() && reduce(result.width, result.rows, max_w, max_h, [&](std::uint32_t, std::uint8_t* greys) {
               const std::uint8_t* levels = result.next();
               for (std::uint32_t x = 0; x < result.width; ++x) {
                   greys[x] = result.header.Colormap[3 * levels[x]];
               }
           });
}

// The last result's rows as a PNG image of four bits a pixel takes them,
// before compression: each row a filter byte of 0, then two pixels a byte,
// the first in the high nibble. Its width and height: kolvex_picture_width
// and _height; its palette: bytes 16 to 63 of the result's header.
KOLVEX_EXPORT(kolvex_png_rows) bool kolvex_png_rows()
{
    g_picture.clear();
    ResultRows result;
    const std::uint32_t row_bytes = 1 + (result.width + 1) / 2;
    ZeroedBytes row(row_bytes);
    bool ok = result.ok() && row;
    for (std::uint32_t y = 0; ok && y < result.rows; ++y) {
        const std::uint8_t* levels = result.next();
        std::memset(row.data(), 0, row_bytes);
        for (std::uint32_t x = 0; x < result.width; ++x) {
            row.data()[1 + x / 2] |= static_cast<std::uint8_t>(levels[x] << (x % 2 == 0 ? 4 : 0));
        }
        ok = g_picture.append({row.data(), row_bytes});
    }
    g_picture_width = ok ? result.width : 0;
    g_picture_height = ok ? result.rows : 0;
    return ok;
}
