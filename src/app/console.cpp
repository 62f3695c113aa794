/*
 * Gathers the program's texts and file names in one buffer, in the charset shown, and hands them
 * to the writer in larger pieces. text and text_later take code page 437 and convert it where
 * UTF-8 is wanted; name takes a file name's bytes, converts them the other way where needed and
 * masks control characters on a terminal. Each first makes room, then appends, then notes the last
 * byte. The buffer goes out when a text holds a line break, when the next piece would not fit, or
 * on flush.
 */
#include "app/console.h"

#include <array>

namespace kolvex {
namespace {

// Unicode code points of code page 437's bytes 0x80 to 0xFF.
constexpr std::array<std::uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

} // namespace

// Bytes below 0x80 are the same in both. The others take two or three bytes: 0x81 is U+00FC and
// becomes C3 BC, 0xB0 is U+2591 and becomes E2 96 91.
void append_cp437_as_utf8(std::string& out, std::string_view cp437)
{
    for (const char ch : cp437) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x80) {
            out.push_back(ch);
            continue;
        }
        const unsigned cp = kCp437High[byte - 0x80];
        if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        } else {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        }
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The reverse, with '?' for whatever code page 437 lacks. The output is never longer than the
// input, which name relies on when it makes room.
void append_utf8_as_cp437(std::string& out, std::string_view utf8)
{
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        unsigned cp = lead;
        std::size_t length = 1;
        if (lead >= 0xC0 && lead < 0xE0) {
            cp = lead & 0x1FU;
            length = 2;
        } else if (lead >= 0xE0 && lead < 0xF0) {
            cp = lead & 0x0FU;
            length = 3;
        } else if (lead >= 0xF0 && lead < 0xF8) {
            cp = lead & 0x07U;
            length = 4;
        } else if (lead >= 0x80) {
            cp = 0xFFFD; // a continuation byte without its lead
        }
        // A sequence cut off by the end, or broken by a byte that is no continuation, gives one
        // '?' for its lead alone; reading goes on at the very next byte, so a good character
        // behind it is not lost.
        bool whole = i + length <= utf8.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            whole = (next & 0xC0U) == 0x80U;
            cp = (cp << 6) | (next & 0x3FU);
        }
        if (!whole) {
            out.push_back('?');
            ++i;
            continue;
        }
        i += length;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        char byte = '?';
        // The table is searched backwards, from code point to byte: C3 BC is U+00FC, found at
        // index 1, so 0x81.
        for (std::size_t k = 0; k < kCp437High.size(); ++k) {
            if (kCp437High[k] == cp) {
                byte = static_cast<char>(0x80 + k);
                break;
            }
        }
        out.push_back(byte);
    }
}

// Flushes before the append, not after. A piece longer than kRoom is still taken whole, into the
// emptied buffer.
void Console::make_room(std::size_t coming)
{
    if (pending_.size() + coming > kRoom) {
        flush();
    }
}

void Console::text_later(std::string_view cp437)
{
    make_room(charset_ == Charset::utf8 ? 3 * cp437.size() : cp437.size()); // a character of code page 437 is at most three in UTF-8
    if (charset_ == Charset::utf8) {
        append_cp437_as_utf8(pending_, cp437);
    } else {
        pending_.append(cp437);
    }
    remember_last();
}

void Console::text(std::string_view cp437)
{
    text_later(cp437);
    // A text without a line break stays pending until something else sends it on.
    if (cp437.find_first_of("\r\n") != std::string_view::npos) {
        flush();
    }
}

void Console::name(std::string_view bytes)
{
    make_room(bytes.size()); // as UTF-8 or shown in code page 437, never longer
    const std::size_t start = pending_.size();
    if (names_in_utf8_ && charset_ == Charset::cp437) {
        append_utf8_as_cp437(pending_, bytes);
    } else {
        pending_.append(bytes);
    }
    // Control characters in a name would act on the terminal instead of being shown. Only the
    // bytes from start on are looked at, so the texts before the name keep their line breaks.
    if (on_terminal_) {
        std::size_t to = start;
        for (std::size_t from = start; from < pending_.size(); ++from) {
            const auto byte = static_cast<unsigned char>(pending_[from]);
            // Tested under UTF-8 alone, as 0xC2 is a character of its own in code page 437.
            const bool c1 = charset_ == Charset::utf8 && byte == 0xC2 && from + 1 < pending_.size() &&
                            static_cast<unsigned char>(pending_[from + 1]) >= 0x80 &&
                            static_cast<unsigned char>(pending_[from + 1]) <= 0x9F;
            if (c1) {
                ++from; // the two bytes of U+0080 to U+009F
            }
            // Written over the same bytes: to never passes from, so nothing unread is lost. The
            // four bytes a, C2, 85, b become a?b, and the resize cuts off the one left over.
            pending_[to++] = c1 || byte < 0x20 || byte == 0x7F ? '?' : static_cast<char>(byte);
        }
        pending_.resize(to);
    }
    remember_last();
}

// Keeps the last byte beyond a flush, which empties the buffer; an empty text leaves it as it was.
// It therefore has to run before text flushes.
void Console::remember_last()
{
    if (!pending_.empty()) {
        last_ = pending_.back();
    }
}

void Console::flush()
{
    if (!pending_.empty()) {
        writer_({reinterpret_cast<const std::uint8_t*>(pending_.data()), pending_.size()});
        pending_.clear();
    }
}

} // namespace kolvex
