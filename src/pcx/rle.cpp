#include "pcx/rle.h"
#include "pcx/words.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kolvex {
namespace {

constexpr unsigned kRunFlag = 0xC0;
constexpr unsigned kCountMask = 0x3F;
constexpr std::uint32_t kMaxRun = 63;
using words::kEveryByte;
using words::kHighBits;
using words::load64;
using words::run_bytes;

// Length of the run of `b` that starts at line[i], at most `limit` bytes.
std::uint32_t run_length(const std::uint8_t* line, std::uint32_t i, std::uint32_t limit, std::uint8_t b)
{
    std::uint32_t k = 1;
    if constexpr (std::endian::native == std::endian::little) {
        const std::uint64_t pattern = b * kEveryByte;
        while (k < limit) {
            const std::uint64_t diff = load64(line + i + k) ^ pattern;
            if (diff != 0) {
                k += static_cast<std::uint32_t>(std::countr_zero(diff)) / 8;
                break;
            }
            k += 8;
        }
        return std::min(k, limit);
    } else {
        while (k < limit && line[i + k] == b) {
            ++k;
        }
        return k;
    }
}

// Writes bytes that each stand alone: as themselves, or as a pair of one
// where the value could be mistaken for a run byte.
std::uint8_t* put_singles(std::uint8_t* o, const std::uint8_t* bytes, unsigned count)
{
    for (unsigned j = 0; j < count; ++j) {
        const std::uint8_t b = bytes[j];
        const bool pair = b >= kRunFlag;
        o[0] = pair ? static_cast<std::uint8_t>(kRunFlag | 1) : b;
        o[1] = b;
        o += pair ? 2 : 1;
    }
    return o;
}

void encode_line(const std::uint8_t* line, std::uint32_t length, OutStream& stream)
{
    stream.reserve(2 * static_cast<std::size_t>(length));
    std::uint8_t* o = stream.cur;
    std::uint32_t i = 0;
    while (i < length) {
        if constexpr (std::endian::native == std::endian::little) {
            // Eight bytes at a time while none of them equals its successor,
            // which is what most of a dithered picture's plane lines look like.
            if (i + 8 < length) {
                const std::uint64_t w = load64(line + i);
                const std::uint64_t same = w ^ load64(line + i + 1); // zero byte: equal neighbours
                const std::uint64_t zero = (same - kEveryByte) & ~same & kHighBits;
                const unsigned singles = zero == 0 ? 8 : static_cast<unsigned>(std::countr_zero(zero)) / 8;
                if (run_bytes(w) == 0 && singles == 8) {
                    std::memcpy(o, &w, sizeof w); // eight plain literals
                    o += 8;
                } else {
                    o = put_singles(o, line + i, singles);
                }
                i += singles;
                if (singles == 8) {
                    continue;
                }
            }
        }
        const std::uint8_t b = line[i];
        const std::uint32_t limit = std::min(kMaxRun, length - i);
        const std::uint32_t k = (limit > 1 && line[i + 1] == b) ? run_length(line, i, limit, b) : 1;
        const bool pair = k > 1 || b >= kRunFlag;
        o[0] = pair ? static_cast<std::uint8_t>(kRunFlag | k) : b;
        o[1] = b;
        o += pair ? 2 : 1;
        i += k;
    }
    stream.cur = o;
}

} // namespace

Transfer decode_scanline(const PcxHeader& header, InStream& stream, std::uint8_t* destination, std::uint8_t* scratch)
{
    // Packets are decoded into scratch, whose slack lets every step store
    // eight bytes at once and a run overshoot the end; only what the
    // scanline really received is copied to the destination.
    const std::uint32_t total = scanline_bytes(header);
    std::uint32_t pos = 0;
    Transfer result = Transfer::complete;
    while (pos < total) {
        const std::uint8_t* p = stream.cur;
        if constexpr (std::endian::native == std::endian::little) {
            // Eight packet bytes at a time: the literals before the first run
            // byte are copied in one store, then that run is expanded. The
            // word holds a run byte exactly where bits 7 and 6 are both set.
            while (stream.end - p >= 9 && pos + 8 <= total) {
                const std::uint64_t w = load64(p);
                std::memcpy(scratch + pos, &w, sizeof w);
                const std::uint64_t runs = run_bytes(w);
                if (runs == 0) {
                    p += 8;
                    pos += 8;
                    continue;
                }
                const unsigned literals = static_cast<unsigned>(std::countr_zero(runs)) / 8;
                p += literals;
                pos += literals;
                const unsigned value = p[1];
                const std::uint32_t n = p[0] & kCountMask;
                const std::uint64_t fill = value * kEveryByte;
                std::memcpy(scratch + pos, &fill, sizeof fill);
                if (n > sizeof fill) {
                    std::memset(scratch + pos + sizeof fill, static_cast<int>(value), n - sizeof fill);
                }
                pos += n;
                p += 2;
            }
            if (pos >= total) {
                stream.cur = p;
                break;
            }
        }
        if (stream.end - p >= 2) {
            // Near the end of the scanline or of the buffer: packet by packet.
            const std::uint8_t* const stop = stream.end - 1; // a packet may need two bytes
            while (p < stop && pos < total) {
                const unsigned c = p[0];
                const bool run = c >= kRunFlag;
                const unsigned value = run ? p[1] : c;
                const std::uint32_t n = run ? (c & kCountMask) : 1;
                const std::uint64_t w = value * kEveryByte;
                std::memcpy(scratch + pos, &w, sizeof w);
                if (n > sizeof w) {
                    std::memset(scratch + pos + sizeof w, static_cast<int>(value), n - sizeof w);
                }
                pos += n;
                p += run ? 2 : 1;
            }
            stream.cur = p;
            continue;
        }
        stream.cur = p;
        const int c = stream.get();
        if (c < 0) {
            result = Transfer::ended;
            break;
        }
        if (static_cast<unsigned>(c) >= kRunFlag) {
            const int v = stream.get();
            if (v < 0) {
                result = Transfer::ended;
                break;
            }
            const std::uint32_t n = static_cast<unsigned>(c) & kCountMask;
            std::memset(scratch + pos, v, n);
            pos += n;
        } else {
            scratch[pos++] = static_cast<std::uint8_t>(c);
        }
    }
    std::memcpy(destination, scratch, std::min(pos, total));
    return result;
}

void encode_plane_lines(const PcxHeader& header, OutStream& stream, const std::uint8_t* planes)
{
    const std::uint32_t bpl = header.BytesPerLine;
    for (unsigned p = 0; p < header.NPlanes; ++p) {
        encode_line(planes + static_cast<std::size_t>(p) * bpl, bpl, stream);
    }
}

namespace reference {

Transfer decode_scanline(const PcxHeader& header, InStream& stream, std::uint8_t* destination)
{
    const std::uint32_t total = scanline_bytes(header);
    std::uint32_t pos = 0;
    while (pos < total) {
        const int c = stream.get();
        if (c < 0) {
            return Transfer::ended;
        }
        if (static_cast<unsigned>(c) >= kRunFlag) {
            const int v = stream.get();
            if (v < 0) {
                return Transfer::ended;
            }
            for (unsigned n = static_cast<unsigned>(c) & kCountMask; n != 0; --n) {
                if (pos < total) {
                    destination[pos] = static_cast<std::uint8_t>(v);
                }
                ++pos;
            }
        } else {
            destination[pos++] = static_cast<std::uint8_t>(c);
        }
    }
    return Transfer::complete;
}

void encode_plane_lines(const PcxHeader& header, OutStream& stream, const std::uint8_t* planes)
{
    const std::uint32_t bpl = header.BytesPerLine;
    for (unsigned p = 0; p < header.NPlanes; ++p) {
        const std::uint8_t* line = planes + static_cast<std::size_t>(p) * bpl;
        std::uint32_t i = 0;
        while (i < bpl) {
            const std::uint8_t b = line[i];
            std::uint32_t k = 1;
            while (i + k < bpl && line[i + k] == b && k < kMaxRun) {
                ++k;
            }
            if (k > 1) {
                stream.put(static_cast<std::uint8_t>(kRunFlag + k));
                stream.put(b);
            } else if (b >= kRunFlag) {
                stream.put(static_cast<std::uint8_t>(kRunFlag + 1));
                stream.put(b);
            } else {
                stream.put(b);
            }
            i += k;
        }
    }
}

} // namespace reference
} // namespace kolvex
