#!/usr/bin/env python3
"""Writes the fuzzers' seed corpus: small PCX files of every shape the
converter treats differently. The first byte of each picks the switch."""
import os
import random
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def header(w, h, bpl, planes=1, bpp=1, xmin=0, ymin=0, manufacturer=10):
    b = bytearray(128)
    b[0], b[1], b[2], b[3] = manufacturer, 5, 1, bpp
    struct.pack_into("<HHHH", b, 4, xmin, ymin, xmin + w - 1, ymin + h - 1)
    b[65] = planes
    struct.pack_into("<HH", b, 66, bpl, 1)
    return bytes(b)


def pairs(data):
    return b"".join(bytes([0xC1, x]) for x in data)


def literals(rng, n):
    return bytes(rng.randrange(0xC0) for _ in range(n))


def mixed(rng, n):
    """Packets for n bytes: mostly literals, some pairs of one or two, now
    and then a longer run, as a dithered scan has them."""
    out = bytearray()
    left = n
    while left > 0:
        kind = rng.randrange(10)
        count = 1 if kind < 7 else rng.randrange(1, 3) if kind < 9 else rng.randrange(3, 40)
        count = min(count, left)
        if kind < 7:
            out.append(rng.randrange(0xC0))
        else:
            out += bytes([0xC0 | count, rng.randrange(256)])
        left -= count
    return bytes(out)


def main():
    rng = random.Random(1)
    seeds = {
        "plain-32x8": b"\x00" + header(32, 8, 4) + pairs(bytes(rng.randrange(256) for _ in range(32))),
        "brighter-16x12": b"\x01" + header(16, 12, 2) + literals(rng, 24),
        "three-planes": b"\x02" + header(20, 9, 4, planes=3) + literals(rng, 4 * 3 * 9),
        "origin-and-odd-size": b"\x03" + header(37, 5, 6, xmin=9, ymin=3) + literals(rng, 30),
        "wider-than-line": b"\x04" + header(100, 4, 4) + literals(rng, 16),
        "widened-720": b"\x05" + header(720, 4, 90) + pairs(bytes(rng.randrange(256) for _ in range(360))),
        "count-zero-and-long-runs": b"\x06" + header(64, 8, 8) + bytes([0xC0, 0x12, 0xFF, 0xAA, 0xC9, 0x00] * 4),
        "cut-in-a-run": b"\x07" + header(16, 8, 2) + literals(rng, 5) + b"\xC3",
        "header-only": b"\x00" + header(8, 8, 1),
        "short-header": b"\x00" + header(8, 8, 1)[:70],
        "not-monochrome": b"\x00" + header(8, 8, 1, bpp=8),
        "damaged": b"\x00" + header(8, 8, 0),
        # Handed out all at once, with lines long enough for the vector
        # decoder's 64-byte blocks: the first for the conversion (0xF8: all
        # at once, no switch), the second for the decoder alone (0xC1: lines
        # of 97 bytes, three to a scanline; 0xFF: all at once, all kept).
        "large-chunks-convert": b"\xF8" + header(1024, 16, 128) + mixed(rng, 128 * 16),
        "large-chunks-decode": b"\xC1\xFF" + mixed(rng, 291 * 12),
    }
    os.makedirs(os.path.join(HERE, "corpus"), exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(HERE, "corpus", name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
