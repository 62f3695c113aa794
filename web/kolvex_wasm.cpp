// The module the browser page runs: the core and the program's own texts,
// as a few plain functions for JavaScript. A conversion runs as
// `kolvex NAME OUTPUT [SWITCH]` would on a UTF-8 terminal, on bytes in
// memory; what it wrote and what it said stay here until the next one.
// Beside the tool's own work, the module makes what the page shows: the
// words and palette of every switch without converting again, a reduced
// preview of the input, the result's levels counted per preview pixel (so
// that the page draws it in any palette), and a result's rows in the form a
// PNG image takes them.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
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

// The page's file, read on: up to `capacity` next bytes at `to`; how many
// came (0 at its end), or kReadFailed.
extern "C" __attribute__((import_module("env"), import_name("kolvex_read"))) std::size_t
kolvex_read(std::uint8_t* to, std::size_t capacity);

namespace {

using namespace kolvex;

CollectedBytes g_output;  // the last result, byte for byte what the tool writes
CollectedBytes g_text;    // what the tool said, in UTF-8
CollectedBytes g_picture; // the last preview or image rows asked for
std::uint32_t g_picture_width = 0;
std::uint32_t g_picture_height = 0;

void report_row(void*, std::uint32_t row, std::uint32_t last_row) { kolvex_progress(row, last_row); }

constexpr std::size_t kPaletteBytes = sizeof(Palette);
std::uint8_t g_palette[kPaletteBytes]; // the palette kolvex_describe's switch gives

// Which of n cells (0 .. cells - 1) each of n places falls into, and how
// many places each cell holds: an area mean's geometry, along one axis.
struct Axis {
    std::uint32_t places, cells;
    std::uint32_t cell_of(std::uint32_t at) const
    {
        return static_cast<std::uint32_t>(std::uint64_t{at} * cells / places);
    }
    // Places in cell c: those from the first whose cell is c.
    std::uint32_t first_of(std::uint32_t c) const
    {
        return static_cast<std::uint32_t>((std::uint64_t{c} * places + cells - 1) / cells);
    }
    std::uint32_t size_of(std::uint32_t c) const { return first_of(c + 1) - first_of(c); }
};

template <class T>
T* zeroed(std::size_t n)
{
    return static_cast<T*>(std::calloc(n == 0 ? 1 : n, sizeof(T)));
}

constexpr std::size_t kReadFailed = ~std::size_t{0};

// The page's file through kolvex_read, a mebibyte at a time: a file of any
// size is converted without being held in memory.
class ReadInStream final : public InStream {
public:
    ReadInStream() : InStream(&give, this), buffer_(std::size_t{1} << 20) {}
    explicit operator bool() const { return static_cast<bool>(buffer_); }

private:
    static bool give(void* self, InStream& stream)
    {
        auto& s = *static_cast<ReadInStream*>(self);
        const std::size_t n = s.buffer_ ? kolvex_read(s.buffer_.data(), std::size_t{1} << 20) : 0;
        if (n == kReadFailed) {
            stream.set_read_error();
            return false;
        }
        stream.cur = s.buffer_.data();
        stream.end = stream.cur + n;
        return n != 0;
    }
    ZeroedBytes buffer_;
};

// Reads the scanlines of a PCX file one after the other from `in` (which
// stands after the header), the way the tool does (packets, or plain bytes
// for Encoding 0).
class Scanlines {
public:
    Scanlines(InStream& in, bool plain, std::uint32_t total, std::uint32_t keep)
        : in_(in), plain_(plain), total_(total), keep_(keep), line_(keep + 8), scratch_(keep)
    {
    }
    bool ok() const { return line_ && scratch_; }
    // The next scanline's first `keep` bytes (what the file lacks, zero),
    // and eight zero bytes after them.
    const std::uint8_t* next()
    {
        std::memset(line_.data(), 0, keep_);
        const Transfer t = plain_ ? read_scanline(in_, line_.data(), total_, keep_)
                                  : word::decode_scanline(in_, line_.data(), total_, keep_, scratch_);
        ended_ = ended_ || t == Transfer::ended;
        return line_.data();
    }
    // Passes over the next scanline, keeping nothing of it.
    void skip()
    {
        const Transfer t = plain_ ? read_scanline(in_, line_.data(), total_, 0)
                                  : word::decode_scanline(in_, line_.data(), total_, 0, scratch_);
        ended_ = ended_ || t == Transfer::ended;
    }
    // Whether the data ended before or within the last scanline read.
    bool ended() const { return ended_; }

private:
    InStream& in_;
    bool plain_;
    bool ended_ = false;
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

namespace {

// The session's streams: the input given (nullptr: there was no memory for
// it), the output into g_output.
class MemorySession {
public:
    explicit MemorySession(InStream* input)
        : in_(input), buffer_(1 << 16), out_({buffer_.data(), buffer_.size()}, g_output)
    {
    }
    bool ready() const { return in_ != nullptr && buffer_; }
    InStream& input() { return *in_; }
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
    InStream* in_;
    ZeroedBytes buffer_;
    MemoryOutStream out_;
};

// What a run says, on a console whose text goes into g_text (UTF-8, the
// banner first), its last line ended as on a terminal, where the prompt
// that would follow starts its own line; returns the exit code `say` gives.
template <class Say>
int speak(const char* input_name, const char* output_name, Say say)
{
    g_output.clear();
    g_text.clear();
    Console console(Console::Charset::utf8, [](std::span<const std::uint8_t> bytes) { (void)g_text.append(bytes); });
    console.text(texts::banner);
    const std::string in_shown = shown_name(input_name);
    const std::string out_shown = shown_name(output_name);
    const int code = say(console, FileNames{in_shown, out_shown});
    if (!console.at_line_start()) {
        console.text("\n");
    }
    console.flush();
    return code;
}

int convert_from(InStream* input, const char* input_name, const char* output_name, const char* switch_argument)
{
    return speak(input_name, output_name, [&](Console& console, const FileNames& names) {
        MemorySession session(input);
        return run_session(console, names, switch_argument, session, {report_row, nullptr});
    });
}

} // namespace

// Converts `size` bytes at `input` (nullptr: there was no memory for them)
// as `kolvex INPUT_NAME OUTPUT_NAME [SWITCH]` would (switch_argument
// nullptr: none); returns the exit code.
KOLVEX_EXPORT(kolvex_run)
int kolvex_run(const std::uint8_t* input, std::size_t size, const char* input_name, const char* output_name,
                   const char* switch_argument)
{
    MemoryInStream in({input, input != nullptr ? size : 0});
    return convert_from(input != nullptr ? &in : nullptr, input_name, output_name, switch_argument);
}

// The page's file could not be opened at all (a folder, a file gone or
// refused since it was chosen): what the command line says of an input it
// cannot open.
KOLVEX_EXPORT(kolvex_run_unopened) int kolvex_run_unopened(const char* input_name, const char* output_name)
{
    return speak(input_name, output_name, [](Console& console, const FileNames& names) {
        return report(console, Failure::input_open, names);
    });
}

// The same for the page's file, read through kolvex_read as it goes.
KOLVEX_EXPORT(kolvex_run_read)
int kolvex_run_read(const char* input_name, const char* output_name, const char* switch_argument)
{
    ReadInStream in;
    return convert_from(in ? &in : nullptr, input_name, output_name, switch_argument);
}

KOLVEX_EXPORT(kolvex_output) const std::uint8_t* kolvex_output() { return g_output.bytes().data(); }
KOLVEX_EXPORT(kolvex_output_size) std::size_t kolvex_output_size() { return g_output.bytes().size(); }
KOLVEX_EXPORT(kolvex_text) const std::uint8_t* kolvex_text() { return g_text.bytes().data(); }
KOLVEX_EXPORT(kolvex_text_size) std::size_t kolvex_text_size() { return g_text.bytes().size(); }
KOLVEX_EXPORT(kolvex_picture) const std::uint8_t* kolvex_picture() { return g_picture.bytes().data(); }
KOLVEX_EXPORT(kolvex_picture_size) std::size_t kolvex_picture_size() { return g_picture.bytes().size(); }
KOLVEX_EXPORT(kolvex_picture_width) std::uint32_t kolvex_picture_width() { return g_picture_width; }
KOLVEX_EXPORT(kolvex_picture_height) std::uint32_t kolvex_picture_height() { return g_picture_height; }

// The banner, the names and what the switch (nullptr: none) does, as
// kolvex_run would show them before converting, into the text; the
// palette the switch gives into kolvex_palette. A switch changes nothing
// else in a run: the page shows every switch's result from one conversion.
KOLVEX_EXPORT(kolvex_describe)
void kolvex_describe(const char* input_name, const char* output_name, const char* switch_argument)
{
    g_text.clear();
    Console console(Console::Charset::utf8, [](std::span<const std::uint8_t> bytes) { (void)g_text.append(bytes); });
    console.text(texts::banner);
    const Palette palette = show_names_and_switch(console, {shown_name(input_name), shown_name(output_name)},
                                                  switch_argument);
    console.flush();
    std::memcpy(g_palette, palette.data(), kPaletteBytes);
}

KOLVEX_EXPORT(kolvex_palette) const std::uint8_t* kolvex_palette() { return g_palette; }

// What the page needs to know of a header, so that it reads no field of
// its own: the sides of the image an input header describes (the 128
// bytes at `header`), the sides of the last result, and where a result's
// palette starts (the page puts the slider's palette there).
KOLVEX_EXPORT(kolvex_input_width) std::uint32_t kolvex_input_width(const std::uint8_t* header)
{
    const PcxHeader h = parse_header(*reinterpret_cast<const HeaderBytes*>(header));
    return std::uint32_t{static_cast<std::uint16_t>(h.Xmax - h.Xmin)} + 1;
}
KOLVEX_EXPORT(kolvex_input_height) std::uint32_t kolvex_input_height(const std::uint8_t* header)
{
    const PcxHeader h = parse_header(*reinterpret_cast<const HeaderBytes*>(header));
    return std::uint32_t{static_cast<std::uint16_t>(h.Ymax - h.Ymin)} + 1;
}
namespace {
PcxHeader result_header()
{
    HeaderBytes b{};
    const std::span<const std::uint8_t> out = g_output.bytes();
    std::memcpy(b.data(), out.data(), std::min(out.size(), b.size()));
    return parse_header(b);
}
} // namespace
// HDpi and VDpi carry the result's last column and last row.
KOLVEX_EXPORT(kolvex_output_width) std::uint32_t kolvex_output_width() { return std::uint32_t{result_header().HDpi} + 1; }
KOLVEX_EXPORT(kolvex_output_height) std::uint32_t kolvex_output_height() { return std::uint32_t{result_header().VDpi} + 1; }
KOLVEX_EXPORT(kolvex_palette_at) std::uint32_t kolvex_palette_at() { return kColormapAt; }

namespace {

// How the places of an axis (pixels) fall into its cells (the picture's
// pixels) when n places are reduced to c cells (c <= n), by the part of
// each place that each cell covers: place p spans [p c, (p + 1) c) and cell
// k spans [k n, (k + 1) n), so a place lies in one cell or in two, with
// weights that add up to c, and a cell's weights add up to n.
struct Cover {
    std::uint32_t cell;
    std::uint32_t first;  // its weight in that cell
    std::uint32_t second; // and in the next
};
Cover cover_of(std::uint32_t p, std::uint32_t n, std::uint32_t c)
{
    const std::uint64_t start = std::uint64_t{p} * c;
    const auto cell = static_cast<std::uint32_t>(start / n);
    const std::uint64_t cell_end = std::uint64_t{cell + 1} * n;
    const auto first = static_cast<std::uint32_t>(std::min<std::uint64_t>(start + c, cell_end) - start);
    return {cell, first, c - first};
}

} // namespace

// The input as the tool sees it (the first plane of each scanline, set
// pixels white), reduced to pw x ph grey pixels (at most its own size),
// each the mean of the area it covers: a pixel on a border between two is
// shared by the parts each covers, so that no reduction makes stripes of a
// fine pattern. One pass over the scanlines the data holds: the set bits
// of a byte that lies within one picture column are counted at once, only
// the bytes on a border pixel by pixel; pixels past BytesPerLine or past
// the end of the data (all black) are never visited. False for an input
// the tool refuses. The file comes through kolvex_read.
KOLVEX_EXPORT(kolvex_preview_input)
bool kolvex_preview_input(std::uint32_t pw, std::uint32_t ph)
{
    g_picture.clear();
    ReadInStream in;
    PcxHeader h;
    (void)read_pcx_header(in, h);
    if (!in || judge_header(h)) {
        return false;
    }
    const std::uint32_t w = std::uint32_t{static_cast<std::uint16_t>(h.Xmax - h.Xmin)} + 1;
    const std::uint32_t lines = std::uint32_t{static_cast<std::uint16_t>(h.Ymax - h.Ymin)} + 1;
    const std::uint32_t cw = std::clamp<std::uint32_t>(pw, 1, w);
    const std::uint32_t ch = std::clamp<std::uint32_t>(ph, 1, lines);
    // The bytes that hold pixels of the picture.
    const std::uint32_t bytes = std::min<std::uint32_t>(h.BytesPerLine, (w + 7) / 8);
    Scanlines scan(in, h.Encoding == kPlainEncoding, std::uint32_t{h.NPlanes} * h.BytesPerLine, h.BytesPerLine);
    auto* sums = zeroed<std::uint64_t>(std::size_t{cw} * ch); // weighted set pixels, per picture pixel
    auto* row = zeroed<std::uint64_t>(cw);                    // those of one scanline, weighted across
    auto* whole = zeroed<std::uint32_t>(bytes);               // a byte's column, or ~0 where it is on a border
    auto* across = static_cast<Cover*>(std::calloc(std::size_t{w}, sizeof(Cover)));
    bool ok = scan.ok() && sums && row && whole && across;
    for (std::uint32_t x = 0; ok && x < w; ++x) {
        across[x] = cover_of(x, w, cw);
    }
    for (std::uint32_t b = 0; ok && b < bytes; ++b) {
        const std::uint32_t last = std::min(8 * b + 7, w - 1);
        const Cover& c = across[8 * b];
        const bool inside = across[last].cell == c.cell && c.second == 0 && across[last].second == 0;
        whole[b] = inside && last == 8 * b + 7 ? c.cell : ~std::uint32_t{0};
    }
    for (std::uint32_t y = 0; ok && y < lines; ++y) {
        const std::uint8_t* line = scan.next();
        std::memset(row, 0, std::size_t{cw} * sizeof *row);
        for (std::uint32_t b = 0; b < bytes; ++b) {
            const unsigned v = line[b];
            if (v == 0) {
                continue;
            }
            if (whole[b] != ~std::uint32_t{0}) {
                row[whole[b]] += std::uint64_t{static_cast<unsigned>(std::popcount(v))} * cw;
                continue;
            }
            for (unsigned i = 0; i < 8 && 8 * b + i < w; ++i) {
                if (((v >> (7 - i)) & 1U) != 0) {
                    const Cover& c = across[8 * b + i];
                    row[c.cell] += c.first;
                    if (c.second != 0) {
                        row[c.cell + 1] += c.second;
                    }
                }
            }
        }
        const Cover down = cover_of(y, lines, ch);
        std::uint64_t* to = sums + std::size_t{down.cell} * cw;
        for (std::uint32_t c = 0; c < cw; ++c) {
            to[c] += row[c] * down.first;
        }
        if (down.second != 0) {
            to += cw;
            for (std::uint32_t c = 0; c < cw; ++c) {
                to[c] += row[c] * down.second;
            }
        }
        if (scan.ended()) {
            break; // what the data did not reach is black: nothing to add
        }
    }
    const std::uint64_t area = std::uint64_t{w} * lines; // a picture pixel's weights, all set
    for (std::size_t i = 0; ok && i < std::size_t{cw} * ch; ++i) {
        const auto grey = static_cast<std::uint8_t>((255 * sums[i] + area / 2) / area);
        ok = g_picture.append({&grey, 1});
    }
    std::free(sums);
    std::free(row);
    std::free(whole);
    std::free(across);
    g_picture_width = ok ? cw : 0;
    g_picture_height = ok ? ch : 0;
    return ok;
}

// A result's rows, one after the other, as four plane lines each.
class ResultRows {
public:
    explicit ResultRows(std::span<const std::uint8_t> pcx)
        : header(header_of(pcx)),
          in_(pcx.size() > kHeaderSize ? pcx.subspan(kHeaderSize) : std::span<const std::uint8_t>{}),
          scan_(in_, false, kPlanes * bpl, kPlanes * bpl)
    {
    }

    const PcxHeader header;
    const std::uint32_t width = std::uint32_t{static_cast<std::uint16_t>(header.Xmax - header.Xmin)} + 1;
    const std::uint32_t rows = std::uint32_t{static_cast<std::uint16_t>(header.Ymax - header.Ymin)} + 1;
    const std::uint32_t bpl = header.BytesPerLine;

    bool ok() const { return scan_.ok(); }
    const std::uint8_t* next() { return scan_.next(); }
    // The level (0 to 15) of pixel x of the row at planes.
    unsigned level(const std::uint8_t* planes, std::uint32_t x) const
    {
        unsigned level = 0;
        for (unsigned p = 0; p < kPlanes; ++p) {
            level |= get_pixel(planes + std::size_t{p} * bpl, x) << p;
        }
        return level;
    }

private:
    MemoryInStream in_;
    Scanlines scan_;
};

// Byte i of kSpread[v] is bit 7 - i of v: a plane byte's pixels, one a byte.
constexpr std::array<std::uint64_t, 256> make_spread()
{
    std::array<std::uint64_t, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
        for (unsigned i = 0; i < 8; ++i) {
            t[v] |= std::uint64_t{(v >> (7 - i)) & 1U} << (8 * i);
        }
    }
    return t;
}
constexpr std::array<std::uint64_t, 256> kSpread = make_spread();

// The last result's levels counted per pixel of a pw x ph preview (at most
// its own size): sixteen 16-bit counts a preview pixel, from level 0 up,
// row after row. A preview pixel's grey in a palette is the mean of the
// palette's greys over its counts; no preview pixel covers more than 65535
// pixels while pw and ph are at least 128 (or the result's size). Eight
// pixels of one level and one preview pixel are counted at once, and rows
// equal to the row before in one preview row are counted together.
// The same for the result of `size` bytes at pcx (a result kept by the page).
// Where the preview is the result's own size (no preview pixel covers more
// than one), each pixel is its level alone: one byte a pixel, row after
// row, so that a result that fits its box keeps a thirty-second of the
// memory.
KOLVEX_EXPORT(kolvex_levels_of) bool kolvex_levels_of(const std::uint8_t* pcx, std::size_t size, std::uint32_t pw,
                                                      std::uint32_t ph)
{
    g_picture.clear();
    ResultRows result({pcx, size});
    if (size < kHeaderSize || !result.ok()) {
        return false;
    }
    const Axis across{result.width, std::clamp<std::uint32_t>(pw, 1, result.width)};
    const Axis down{result.rows, std::clamp<std::uint32_t>(ph, 1, result.rows)};
    if (across.cells == result.width && down.cells == result.rows) {
        ZeroedBytes row(result.width);
        bool ok = static_cast<bool>(row);
        for (std::uint32_t y = 0; ok && y < result.rows; ++y) {
            const std::uint8_t* planes = result.next();
            for (std::uint32_t x = 0; x < result.width; ++x) {
                row.data()[x] = static_cast<std::uint8_t>(result.level(planes, x));
            }
            ok = g_picture.append({row.data(), result.width});
        }
        g_picture_width = ok ? result.width : 0;
        g_picture_height = ok ? result.rows : 0;
        return ok;
    }
    const std::uint32_t bytes = std::min(result.bpl, (result.width + 7) / 8);
    const std::size_t row_bytes = std::size_t{kPlanes} * result.bpl;
    auto* counts = zeroed<std::uint16_t>(std::size_t{across.cells} * down.cells * 16);
    auto* before = zeroed<std::uint8_t>(row_bytes);
    auto* pixel_column = zeroed<std::uint32_t>(std::size_t{bytes} * 8);
    bool ok = counts != nullptr && before != nullptr && pixel_column != nullptr;
    for (std::uint32_t x = 0; ok && x < 8 * bytes; ++x) {
        pixel_column[x] = 16 * across.cell_of(std::min(x, result.width - 1));
    }
    // Counts the row at planes `times` times into preview row r.
    auto add = [&](const std::uint8_t* planes, std::uint32_t r, std::uint32_t times) {
        std::uint16_t* to = counts + std::size_t{r} * across.cells * 16;
        for (std::uint32_t b = 0; b < bytes; ++b) {
            const std::uint32_t x0 = 8 * b;
            const std::uint32_t n = std::min<std::uint32_t>(8, result.width - x0);
            bool uniform = pixel_column[x0] == pixel_column[x0 + n - 1];
            // The eight levels at once, pixel i in byte i.
            std::uint64_t levels = 0;
            for (unsigned p = 0; p < kPlanes; ++p) {
                const std::uint8_t v = planes[std::size_t{p} * result.bpl + b];
                uniform = uniform && (v == 0 || v == 0xFF);
                levels |= kSpread[v] << p;
            }
            if (uniform) {
                to[pixel_column[x0] + (levels & 0xF)] += static_cast<std::uint16_t>(n * times);
                continue;
            }
            for (std::uint32_t i = 0; i < n; ++i) {
                to[pixel_column[x0 + i] + (levels >> (8 * i) & 0xF)] += static_cast<std::uint16_t>(times);
            }
        }
    };
    std::uint32_t pending = 0; // rows like `before`, in its preview row, not yet counted
    std::uint32_t cell_row = 0;
    for (std::uint32_t y = 0; ok && y < result.rows; ++y) {
        const std::uint8_t* planes = result.next();
        const std::uint32_t r = down.cell_of(y);
        if (y != 0 && r == cell_row && std::memcmp(planes, before, row_bytes) == 0) {
            ++pending;
            continue;
        }
        if (pending != 0) {
            add(before, cell_row, pending);
            pending = 0;
        }
        add(planes, r, 1);
        std::memcpy(before, planes, row_bytes);
        cell_row = r;
    }
    if (ok && pending != 0) {
        add(before, cell_row, pending);
    }
    ok = ok && g_picture.append({reinterpret_cast<const std::uint8_t*>(counts),
                                 std::size_t{across.cells} * down.cells * 16 * sizeof *counts});
    std::free(counts);
    std::free(before);
    std::free(pixel_column);
    g_picture_width = ok ? across.cells : 0;
    g_picture_height = ok ? down.cells : 0;
    return ok;
}

namespace {

// A view's geometry: vw x vh device pixels whose top left is input pixel
// (x0, y0), `per` device pixels an input pixel across and down (per >= 1),
// or, with per == 0, `many` input pixels a device pixel (2 or 4: a device
// pixel never straddles a block while x0 and y0 are multiples of it).
struct View {
    std::uint32_t x0, y0, per, many, vw, vh;
    // The input pixel at device column i (row j): the first it covers.
    std::uint32_t x_of(std::uint32_t i) const { return x0 + (per != 0 ? i / per : i * many); }
    std::uint32_t y_of(std::uint32_t j) const { return y0 + (per != 0 ? j / per : j * many); }
    std::uint32_t span() const { return per != 0 ? 1 : many; } // input pixels a device pixel covers, each way
    bool fine() const { return per != 0 || many == 2 || many == 4; }
};

} // namespace

// The input (through kolvex_read) in a view: one grey a device pixel, row
// after row, black or white where a device pixel is one input pixel, the
// mean of the pixels it covers where it covers more; the pixels the tool
// counts past the image's width (bits within BytesPerLine) are drawn as
// they are, those past its height and beyond BytesPerLine black (the page
// marks everything outside the image). Scanlines above the view are
// passed over, those below it never read. False for an input the tool
// refuses, or no memory.
KOLVEX_EXPORT(kolvex_view_input)
bool kolvex_view_input(std::uint32_t x0, std::uint32_t y0, std::uint32_t per, std::uint32_t many, std::uint32_t vw,
                       std::uint32_t vh)
{
    g_picture.clear();
    const View v{x0, y0, per, many, vw, vh};
    ReadInStream in;
    PcxHeader h;
    (void)read_pcx_header(in, h);
    if (!in || judge_header(h) || !v.fine()) {
        return false;
    }
    const std::uint32_t lines = std::uint32_t{static_cast<std::uint16_t>(h.Ymax - h.Ymin)} + 1;
    const std::uint32_t bits = 8 * std::uint32_t{h.BytesPerLine};
    Scanlines scan(in, h.Encoding == kPlainEncoding, std::uint32_t{h.NPlanes} * h.BytesPerLine, h.BytesPerLine);
    auto* sums = zeroed<std::uint16_t>(vw);
    ZeroedBytes row(vw);
    bool ok = scan.ok() && sums != nullptr && row;
    std::uint32_t y = 0; // the next scanline to read
    const std::uint8_t* line = nullptr;
    for (std::uint32_t j = 0; ok && j < vh; ++j) {
        const std::uint32_t top = v.y_of(j);
        std::memset(sums, 0, std::size_t{vw} * sizeof *sums);
        for (std::uint32_t dy = 0; dy < v.span(); ++dy) {
            const std::uint32_t want = top + dy;
            if (want >= lines) {
                break; // past the image's height: black
            }
            for (; y < want; ++y) {
                scan.skip();
            }
            if (y == want) {
                line = scan.next();
                ++y;
            }
            for (std::uint32_t i = 0; i < vw; ++i) {
                const std::uint32_t left = v.x_of(i);
                for (std::uint32_t dx = 0; dx < v.span(); ++dx) {
                    const std::uint32_t x = left + dx;
                    sums[i] = static_cast<std::uint16_t>(sums[i] + (x < bits ? get_pixel(line, x) : 0U));
                }
            }
        }
        const std::uint32_t area = v.span() * v.span();
        for (std::uint32_t i = 0; i < vw; ++i) {
            row.data()[i] = static_cast<std::uint8_t>((255U * sums[i] + area / 2) / area);
        }
        ok = g_picture.append({row.data(), vw});
    }
    std::free(sums);
    g_picture_width = ok ? vw : 0;
    g_picture_height = ok ? vh : 0;
    return ok;
}

// The result of `size` bytes at pcx in the same view: the level (0 to 15)
// of the result pixel each device pixel lies in, 255 past the result's
// last column or row (its blocks may reach up to three input pixels past
// the image; the page marks those as outside). Rows above the view are
// passed over, those below it never read.
KOLVEX_EXPORT(kolvex_view_result)
bool kolvex_view_result(const std::uint8_t* pcx, std::size_t size, std::uint32_t x0, std::uint32_t y0,
                        std::uint32_t per, std::uint32_t many, std::uint32_t vw, std::uint32_t vh)
{
    g_picture.clear();
    const View v{x0, y0, per, many, vw, vh};
    ResultRows result({pcx, size});
    if (size < kHeaderSize || !result.ok() || !v.fine()) {
        return false;
    }
    ZeroedBytes row(vw);
    bool ok = static_cast<bool>(row);
    std::uint32_t y = 0; // the next result row to read
    const std::uint8_t* planes = nullptr;
    for (std::uint32_t j = 0; ok && j < vh; ++j) {
        const std::uint32_t r = v.y_of(j) / kBlock;
        if (r >= result.rows) {
            std::memset(row.data(), 255, vw);
        } else {
            for (; y <= r; ++y) {
                planes = result.next();
            }
            for (std::uint32_t i = 0; i < vw; ++i) {
                const std::uint32_t c = v.x_of(i) / kBlock;
                row.data()[i] = static_cast<std::uint8_t>(c < result.width ? result.level(planes, c) : 255U);
            }
        }
        ok = g_picture.append({row.data(), vw});
    }
    g_picture_width = ok ? vw : 0;
    g_picture_height = ok ? vh : 0;
    return ok;
}

// A result's rows (the `size` bytes at pcx, which stay where they are
// until kolvex_png_close) as a PNG image of four bits a pixel takes them,
// before compression, a band of rows at a time, so that a large result is
// never held whole: each row a filter byte of 0, then two pixels a byte,
// the first in the high nibble. kolvex_png_open returns the number of rows
// (0: no result there, or no memory); kolvex_png_band puts the next `rows`
// of them into the picture; the width is kolvex_picture_width's, the
// palette bytes 16 to 63 of the result's header.
namespace {
struct PngRows {
    ResultRows result;
    ZeroedBytes row;
    std::uint32_t next = 0;
    explicit PngRows(std::span<const std::uint8_t> pcx) : result(pcx), row(1 + (result.width + 1) / 2) {}
};
PngRows* g_png = nullptr;
} // namespace

KOLVEX_EXPORT(kolvex_png_close) void kolvex_png_close()
{
    delete g_png;
    g_png = nullptr;
    g_picture.clear();
}

KOLVEX_EXPORT(kolvex_png_open) std::uint32_t kolvex_png_open(const std::uint8_t* pcx, std::size_t size)
{
    kolvex_png_close();
    if (size < kHeaderSize) {
        return 0;
    }
    g_png = new (std::nothrow) PngRows({pcx, size});
    if (g_png == nullptr || !g_png->result.ok() || !g_png->row) {
        kolvex_png_close();
        return 0;
    }
    g_picture_width = g_png->result.width;
    g_picture_height = g_png->result.rows;
    return g_png->result.rows;
}

KOLVEX_EXPORT(kolvex_png_band) bool kolvex_png_band(std::uint32_t rows)
{
    g_picture.clear();
    if (g_png == nullptr) {
        return false;
    }
    ResultRows& result = g_png->result;
    const std::uint32_t row_bytes = 1 + (result.width + 1) / 2;
    bool ok = true;
    for (std::uint32_t n = 0; ok && n < rows && g_png->next < result.rows; ++n, ++g_png->next) {
        const std::uint8_t* planes = result.next();
        std::uint8_t* row = g_png->row.data();
        std::memset(row, 0, row_bytes);
        for (std::uint32_t x = 0; x < result.width; ++x) {
            row[1 + x / 2] |= static_cast<std::uint8_t>(result.level(planes, x) << (x % 2 == 0 ? 4 : 0));
        }
        ok = g_picture.append({row, row_bytes});
    }
    return ok;
}
