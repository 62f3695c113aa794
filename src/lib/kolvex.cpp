// The library's calls (include/kolvex.h) over the core: the same conversion
// as the command line's, on the caller's memory or streams. Nothing here
// keeps state between calls, and nothing throws out of a call: the core
// allocates through allocate_zeroed and reports failures as values, and
// the rest allocates nothing.
#include "kolvex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "app/brightness.h"
#include "lib/switch_palette.h"
#include "convert/convert.h"
#include "convert/plan.h"
#include "pcx/pcx_header.h"
#include "pcx/stream.h"
#include "pcx/zeroed_bytes.h"

namespace kolvex {
namespace {

// The output's buffer: what the encoder reserves for the widest plane
// line, twice its length (a line of 65,536 pixels is 8,192 bytes).
constexpr std::size_t kOutBuffer = 1 << 16;

// There is no default label, so a compiler that checks enum switches can point out an Outcome
// added without a status.
int status_of(Outcome outcome)
{
    switch (outcome) {
    case Outcome::converted:
        return KOLVEX_CONVERTED;
    case Outcome::input_incomplete:
        return KOLVEX_INPUT_INCOMPLETE;
    case Outcome::not_monochrome:
        return KOLVEX_NOT_MONOCHROME;
    case Outcome::damaged_header:
        return KOLVEX_DAMAGED_HEADER;
    case Outcome::read_failed:
        return KOLVEX_READ_FAILED;
    case Outcome::write_failed:
        return KOLVEX_WRITE_FAILED;
    case Outcome::out_of_memory:
        return KOLVEX_OUT_OF_MEMORY;
    }
    return KOLVEX_WRITE_FAILED; // no such outcome
}

// Whether the caller's struct holds the field that ends at `end`.
template <class T>
bool holds(const T* s, std::size_t end)
{
    // Null holds nothing. The caller must have set struct_size, since it is read before any other
    // field is known to exist.
    return s != nullptr && s->struct_size >= end;
}

// The palette the options give (see palette_for); false for options too
// small to hold the brightness.
bool palette_of(const kolvex_options* options, Palette& palette)
{
    // No options at all is valid and leaves the initial palette unadjusted.
    if (options == nullptr) {
        palette = initial_grey_palette();
        return true;
    }
    if (!holds(options, offsetof(kolvex_options, brightness) + sizeof options->brightness)) {
        return false;
    }
    // A struct that ends before switch_word is still accepted: it counts as having no word, and
    // brightness decides.
    const bool has_word = holds(options, offsetof(kolvex_options, switch_word) + sizeof options->switch_word);
    palette = palette_for(has_word ? options->switch_word : nullptr, options->brightness);
    return true;
}

// The caller's read callback as an input stream, through a buffer of ours.
class CallbackInStream final : public InStream {
public:
    // Both the stream struct and the buffer are only referred to and must outlive this object. The
    // base is handed this object's address as its context, so a copy would still refill through
    // the original.
    CallbackInStream(const kolvex_stream& s, std::span<std::uint8_t> buffer)
        : InStream(&refill_from, this), stream_(s), buffer_(buffer)
    {
    }

private:
    static bool refill_from(void* self, InStream& stream)
    {
        auto& s = *static_cast<CallbackInStream*>(self);
        const std::size_t n = s.stream_.read(s.stream_.context, s.buffer_.data(), s.buffer_.size());
        // The error value is no length and must be sorted out before n is used as one. Marking the
        // stream lets convert_rows tell a failed read from the end of the data.
        if (n == KOLVEX_READ_ERROR) {
            stream.set_read_error();
            return false;
        }
        if (n == 0) {
            return false;
        }
        stream.cur = s.buffer_.data();
        // A callback that reports more than it was offered is cut to the buffer's size, so end
        // stays inside it.
        stream.end = s.buffer_.data() + std::min(n, s.buffer_.size());
        return true;
    }

    const kolvex_stream& stream_;
    std::span<std::uint8_t> buffer_;
};

// The caller's write callback, and a stop that the progress callback asked
// for, which refuses the next bytes.
struct Sink {
    const kolvex_stream* stream;
    // Set by the progress lambda in kolvex_convert_stream and read by store, which share this one
    // object.
    bool stopped = false;

    static bool store(void* self, std::span<const std::uint8_t> bytes)
    {
        auto& s = *static_cast<Sink*>(self);
        // The stop is tested first, so the write callback is not called again after it. Zero from
        // the callback means the bytes were taken.
        return !s.stopped && s.stream->write(s.stream->context, bytes.data(), bytes.size()) == 0;
    }
};

// Leaves the coder set to convert_image's default argument.
int convert_over(InStream& in, OutStream& out, const Palette& palette, Progress progress = {})
{
    return status_of(convert_image(in, out, palette, progress));
}

// The levels of the output, decoded as its packets arrive: one output row
// (four plane lines) at a time into the caller's array.
class LevelsSink {
public:
    // row needs room for 4 * bytes_per_line bytes, and levels for columns bytes per output row.
    LevelsSink(unsigned char* levels, std::uint32_t columns, std::uint32_t bytes_per_line, std::uint8_t* row)
        : levels_(levels), columns_(columns), line_(bytes_per_line), row_(row)
    {
    }

    // Refuses nothing and uses the bytes up before returning, so the output buffer can be filled
    // again at once.
    static bool store(void* self, std::span<const std::uint8_t> bytes)
    {
        static_cast<LevelsSink*>(self)->take(bytes);
        return true;
    }

private:
    // The decoding state lives in members because a delivery may end anywhere, even inside the
    // header or between a run byte and the byte it repeats.
    void take(std::span<const std::uint8_t> bytes)
    {
        for (const std::uint8_t b : bytes) {
            if (header_left_ > 0) {
                --header_left_;
            } else if (count_ >= 0) {
                // A pending count is looked at before the 0xC0 test, since the repeated byte may
                // itself be 0xC0 or more.
                for (int i = 0; i < count_; ++i) { // a run; of none, the byte is dropped
                    put(b);
                }
                // Not 0, which is a count that can be pending: 0xC0 announces a run of none.
                count_ = -1;
            } else if (b >= 0xC0) {
                // The low six bits are the count: 0xC3 leaves 3 pending, and an 0xFF after it is
                // put three times.
                count_ = b & 0x3F;
            } else {
                put(b);
            }
        }
    }

    // Gathers bytes until the four plane lines of a row are complete, then turns them into one
    // level per column.
    void put(std::uint8_t b)
    {
        row_[filled_++] = b;
        if (filled_ < 4 * line_) {
            return;
        }
        filled_ = 0;
        // Stops at columns_, so the bits that pad a plane line are dropped and the rows of levels
        // follow each other without gaps.
        for (std::uint32_t x = 0; x < columns_; ++x) {
            unsigned level = 0;
            for (unsigned p = 0; p < 4; ++p) {
                // Plane p supplies bit p of the level, and the leftmost pixel is a byte's top bit.
                // Column 10 is in byte 1, shifted by 5; set in planes 0 and 2 only, it gives level
                // 5.
                level |= ((row_[p * line_ + x / 8] >> (7 - x % 8)) & 1U) << p;
            }
            *levels_++ = static_cast<unsigned char>(level);
        }
    }

    unsigned char* levels_;
    std::uint32_t columns_;
    std::uint32_t line_;
    std::uint8_t* row_;
    std::uint32_t filled_ = 0;
    std::size_t header_left_ = kHeaderSize;
    int count_ = -1; // a run byte's count, waiting for the byte it repeats
};

// A raw bitmap as a one-plane PCX image of plain bytes (Encoding 0): its
// header first, then its rows where they stand in the caller's memory.
class BitmapInStream final : public InStream {
public:
    // Nothing is copied, so header and bits must outlive the stream. Whole strides are handed out,
    // so bits must hold height * stride bytes, the last row's padding included.
    BitmapInStream(const HeaderBytes& header, const std::uint8_t* bits, std::size_t stride, unsigned height)
        : InStream(&give, this), header_(header), bits_(bits), stride_(stride), height_(height)
    {
    }

private:
    static bool give(void* self, InStream& stream)
    {
        auto& s = *static_cast<BitmapInStream*>(self);
        // next_ is 0 for the header and then the row number from 1: at 3 the row at bits_ + 2 *
        // stride_ is given.
        if (s.next_ == 0) {
            stream.cur = s.header_.data();
            stream.end = s.header_.data() + s.header_.size();
        } else if (s.next_ <= s.height_) {
            stream.cur = s.bits_ + (s.next_ - 1) * s.stride_;
            stream.end = stream.cur + s.stride_;
        } else {
            // The plain end of the data, with no read error set. Six rows make two block rows,
            // which ask for eight scanlines; the two missing ones are not declared and so do not
            // make the image incomplete.
            return false;
        }
        ++s.next_;
        return true;
    }

    const HeaderBytes& header_;
    const std::uint8_t* bits_;
    std::size_t stride_;
    std::size_t height_;
    std::size_t next_ = 0;
};

// The caller must have checked the ranges. Storing the last index lets a width of 65536 fit as
// 65535, while 0 would wrap to the same value.
PcxHeader bitmap_header(std::size_t stride, unsigned width, unsigned height)
{
    PcxHeader h{};
    h.Manufacturer = kPcxManufacturer;
    h.Version = 5;
    // Makes the plan set plain_data, so the rows are read as they stand; as packets, bitmap bytes
    // would be mistaken for run bytes.
    h.Encoding = kPlainEncoding;
    h.BitsPerPixel = 1;
    h.Xmax = static_cast<std::uint16_t>(width - 1);
    h.Ymax = static_cast<std::uint16_t>(height - 1);
    h.NPlanes = 1;
    // With one plane this is also the plan's scanline_bytes, so each row handed out is exactly one
    // scanline.
    h.BytesPerLine = static_cast<std::uint16_t>(stride);
    return h;
}

} // namespace

// Where there is a word, the number is not looked at.
Palette palette_for(const char* switch_word, int brightness)
{
    Palette palette = initial_grey_palette();
    if (switch_word != nullptr) {
        apply_brightness_switch(palette, parse_brightness_switch(switch_word));
    } else {
        // A brightness of 400 acts as 255.
        adjust_grey_palette(palette, std::clamp(brightness, -255, 255));
    }
    return palette;
}

} // namespace kolvex

using namespace kolvex;

extern "C" {

// Collects the whole output in memory and then copies it to a block the caller owns and releases
// with kolvex_result_free. The status is both stored and returned.
int kolvex_convert(const void* pcx, size_t size, const kolvex_options* options, kolvex_result* result)
{
    // Until this holds no field of result may be written, so this one failure is only returned.
    if (!holds(result, offsetof(kolvex_result, image_size) + sizeof result->image_size)) {
        return KOLVEX_INVALID_ARGUMENT;
    }
    // Cleared before the later returns, so that a failed call leaves nothing to free. An image
    // from an earlier call must be freed before its struct is used again.
    result->image = nullptr;
    result->image_size = 0;
    Palette palette{};
    // Null with size 0 passes as an empty input, which the header step then judges.
    if ((pcx == nullptr && size != 0) || !palette_of(options, palette)) {
        return result->status = KOLVEX_INVALID_ARGUMENT;
    }
    MemoryInStream in({static_cast<const std::uint8_t*>(pcx), pcx != nullptr ? size : 0});
    ZeroedBytes buffer(kOutBuffer);
    CollectedBytes collected;
    if (!buffer) {
        return result->status = KOLVEX_OUT_OF_MEMORY;
    }
    MemoryOutStream out({buffer.data(), buffer.size()}, collected);
    int status = convert_over(in, out, palette);
    if (status == KOLVEX_WRITE_FAILED) {
        status = KOLVEX_OUT_OF_MEMORY; // memory of our own is all a write here needs
    }
    // An incomplete input still yields an image, so a caller must free it for that status too.
    if (status == KOLVEX_CONVERTED || status == KOLVEX_INPUT_INCOMPLETE) {
        const std::span<const std::uint8_t> bytes = collected.bytes();
        // malloc(0) may return null, which would look like a lack of memory, so at least one byte
        // is asked for.
        auto* image = static_cast<unsigned char*>(std::malloc(bytes.empty() ? 1 : bytes.size()));
        if (image == nullptr) {
            return result->status = KOLVEX_OUT_OF_MEMORY;
        }
        std::memcpy(image, bytes.data(), bytes.size());
        result->image = image;
        result->image_size = bytes.size();
    }
    return result->status = status;
}

void kolvex_result_free(kolvex_result* result)
{
    // A struct too short for these fields was never given an image by kolvex_convert.
    if (result != nullptr && result->struct_size >= offsetof(kolvex_result, image_size) + sizeof result->image_size) {
        std::free(result->image);
        // As free does nothing with null, a second call on the same struct has no effect.
        result->image = nullptr;
        result->image_size = 0;
    }
}

int kolvex_convert_stream(const kolvex_stream* stream, const kolvex_options* options)
{
    Palette palette{};
    // The size is tested first, because the callbacks can only be read from a struct long enough
    // to hold them. progress may be null; read and write may not.
    if (!holds(stream, offsetof(kolvex_stream, progress) + sizeof stream->progress) || stream->read == nullptr ||
        stream->write == nullptr || !palette_of(options, palette)) {
        return KOLVEX_INVALID_ARGUMENT;
    }
    ZeroedBytes in_buffer(1 << 16), out_buffer(kOutBuffer);
    if (!in_buffer || !out_buffer) {
        return KOLVEX_OUT_OF_MEMORY;
    }
    CallbackInStream in(*stream, {in_buffer.data(), in_buffer.size()});
    Sink sink{stream};
    OutStream out({out_buffer.data(), out_buffer.size()}, &Sink::store, &sink);
    // A stop only takes effect when output next goes to store, so further rows may be converted
    // into the buffer first, without progress calls.
    auto after_row = [&sink](std::uint32_t row, std::uint32_t last_row) {
        if (!sink.stopped && sink.stream->progress != nullptr &&
            sink.stream->progress(sink.stream->context, row, last_row) != 0) {
            sink.stopped = true;
        }
    };
    const int status = convert_over(in, out, palette, progress_to(after_row));
    // The core sees a stop as a refused write, and sink.stopped tells it from a real one. Other
    // statuses stand even if a stop was asked for.
    return sink.stopped && status == KOLVEX_WRITE_FAILED ? KOLVEX_STOPPED : status;
}

size_t kolvex_levels_size(unsigned width, unsigned height)
{
    // Counts started blocks as whole ones: 10 by 5 pixels give 3 * 2 = 6 levels. The cast widens
    // the product.
    return static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4);
}

// Passes the bitmap through the ordinary conversion as a PCX stream and decodes the packets again
// into one byte per level. levels must have room for kolvex_levels_size(width, height) bytes.
int kolvex_levels(const void* bits, size_t stride, unsigned width, unsigned height, unsigned char* levels)
{
    // These limits are what bitmap_header's 16-bit fields can carry. A width of 10 needs a stride
    // of at least 2.
    if (bits == nullptr || levels == nullptr || width == 0 || width > 65536 || height == 0 || height > 65536 ||
        stride < (width + 7) / 8 || stride > 65535) {
        return KOLVEX_INVALID_ARGUMENT;
    }
    const PcxHeader header = bitmap_header(stride, width, height);
    const HeaderBytes header_bytes = serialize_header(header);
    // Worked out here too, because the sink needs the column count and line length before
    // convert_image makes its own plan from the same header.
    const Plan plan = plan_conversion(header);
    ZeroedBytes row(4 * static_cast<std::size_t>(plan.out_bytes_per_line)), buffer(kOutBuffer);
    if (!row || !buffer) {
        return KOLVEX_OUT_OF_MEMORY;
    }
    BitmapInStream in(header_bytes, static_cast<const std::uint8_t*>(bits), stride, height);
    LevelsSink sink(levels, plan.last_column + 1, plan.out_bytes_per_line, row.data());
    OutStream out({buffer.data(), buffer.size()}, &LevelsSink::store, &sink);
    // The palette goes only into the output header, which the sink skips, so it has no influence
    // on the levels.
    return convert_over(in, out, initial_grey_palette());
}

int kolvex_exit_code(int status)
{
    switch (status) {
    case KOLVEX_CONVERTED:
        return 0;
    case KOLVEX_INPUT_INCOMPLETE:
        return 5;
    case KOLVEX_NOT_MONOCHROME:
    case KOLVEX_DAMAGED_HEADER:
        return 2;
    case KOLVEX_READ_FAILED:
        return 3;
    case KOLVEX_WRITE_FAILED:
    case KOLVEX_OUT_OF_MEMORY:
        return 4;
    case KOLVEX_STOPPED:
        return 130;
    // KOLVEX_INVALID_ARGUMENT ends here as well as unknown values.
    default:
        return 1;
    }
}

// The texts are UTF-8 string literals: they last as long as the program and must not be freed.
const char* kolvex_message(int status)
{
    switch (status) {
    case KOLVEX_CONVERTED:
        return "Fertig.";
    case KOLVEX_INPUT_INCOMPLETE:
        return "Das geditherte Bild ist unvollst\xC3\xA4ndig";
    case KOLVEX_NOT_MONOCHROME:
        return "Nur monochrome PCX Bilder k\xC3\xB6nnen konvertiert werden";
    case KOLVEX_DAMAGED_HEADER:
        // Split in two because a hex escape takes in every hex digit that follows, and the d would
        // become part of it.
        return "Das geditherte Bild hat einen besch\xC3\xA4" "digten PCX-Kopf";
    case KOLVEX_READ_FAILED:
        return "Kann gedithertes Bild nicht lesen";
    case KOLVEX_WRITE_FAILED:
        return "Kann Graustufenbild nicht schreiben";
    case KOLVEX_OUT_OF_MEMORY:
        return "Nicht genug Speicher f\xC3\xBCr das Bild";
    case KOLVEX_STOPPED:
        return "Abgebrochen";
    case KOLVEX_INVALID_ARGUMENT:
        return "Falscher Aufruf";
    default:
        // Empty rather than null, so the result can be printed without a test.
        return "";
    }
}

int kolvex_parse_switch(const char* word, int* brightness)
{
    if (word == nullptr || brightness == nullptr) {
        return KOLVEX_INVALID_ARGUMENT;
    }
    // The sign carries the direction: a factor of 40 becomes 40 for brighter and -40 for the
    // opposite, while none gives 0 whatever the factor.
    const BrightnessSwitch s = parse_brightness_switch(word);
    *brightness = s.direction == Direction::none ? 0 : s.direction == Direction::brighter ? s.factor : -s.factor;
    // Also returned for a word without a direction, which shows only as a brightness of 0.
    return KOLVEX_CONVERTED;
}

const char* kolvex_version(void) { return KOLVEX_VERSION_TEXT; }

} // extern "C"
