#!/usr/bin/env python3
"""Kolvex against PCX readers and writers that nobody here wrote, on real
photographs.

Writers of dithered monochrome input: GraphicsMagick, netpbm, Pillow and the
project's own fixture writer. Readers of the output: Pillow, netpbm,
ImageMagick and GraphicsMagick. Every reader must report the output's size
and, for every pixel, the palette grey of the level the tool computed, which
this test works out by decoding the output's planes itself (and checks that
decode once against a block count straight from the input's bits).

    readers_test.py KOLVEX KOLVEX_FIXTURE

On CI (CI set) a missing program fails the run; elsewhere it is skipped with
a message naming the Debian package.
"""
import importlib.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

KOLVEX = FIXTURE = None
ON_CI = bool(os.environ.get("CI"))


def picture_folder():
    found = importlib.util.find_spec("skimage")
    if found is None or not found.submodule_search_locations:
        return None
    return os.path.join(list(found.submodule_search_locations)[0], "data")


NEEDS = {  # program or module: Debian package
    "gm": "graphicsmagick", "pcxtoppm": "netpbm", "pamditherbw": "netpbm", "convert": "imagemagick",
}


def missing_packages():
    missing = sorted({pkg for prog, pkg in NEEDS.items() if shutil.which(prog) is None})
    if importlib.util.find_spec("PIL") is None:
        missing.append("python3-pil")
    if picture_folder() is None:
        missing.append("python3-skimage")
    if "imagemagick" not in missing:  # a stand-in convert that is not ImageMagick
        out = subprocess.run(["convert", "-version"], capture_output=True, text=True).stdout
        if "ImageMagick" not in out:
            missing.append("imagemagick")
    return missing


# --- PCX, decoded here ---------------------------------------------------

def rle_rows(data, offset, line_bytes, count):
    """`count` lines of `line_bytes` each, and the offset after them."""
    rows = []
    for _ in range(count):
        line = bytearray()
        while len(line) < line_bytes:
            if offset >= len(data):
                raise ValueError("data ends early")
            c = data[offset]
            offset += 1
            if c >= 0xC0:
                line += bytes([data[offset]]) * (c & 0x3F)
                offset += 1
            else:
                line.append(c)
        rows.append(bytes(line[:line_bytes]))
    return rows, offset


def header(data):
    xmin, ymin, xmax, ymax = struct.unpack_from("<HHHH", data, 4)
    nplanes = data[65]
    bpl, = struct.unpack_from("<H", data, 66)
    return dict(encoding=data[2], xmin=xmin, ymin=ymin, w=xmax - xmin + 1, h=ymax - ymin + 1,
                planes=nplanes, bpl=bpl, palette=data[16:64])


def output_greys(path):
    """The greys the tool wrote, row by row, decoded from its planes."""
    data = open(path, "rb").read()
    h = header(data)
    assert h["planes"] == 4
    lines, end = rle_rows(data, 128, h["bpl"], 4 * h["h"])
    assert end == len(data), "nothing follows the last row"
    greys = []
    for r in range(h["h"]):
        planes = lines[4 * r:4 * r + 4]
        row = []
        for x in range(h["w"]):
            level = sum(((planes[p][x // 8] >> (7 - x % 8)) & 1) << p for p in range(4))
            row.append(h["palette"][3 * level])
        greys.append(row)
    return h, greys


def input_lines(path, count=None):
    """The input's header and its first `count` scanlines (the declared
    ones by default): plain bytes for Encoding 0, else packets. Past the
    declared ones, whatever bytes follow are scanlines too, and where the
    file ends the last one may be short."""
    data = open(path, "rb").read()
    h = header(data)
    size = h["bpl"] * h["planes"]
    count = h["h"] if count is None else count
    lines, offset = [], 128
    while len(lines) < count and offset < len(data):
        if h["encoding"] == 0:
            line, offset = data[offset:offset + size], offset + size
        else:
            line = bytearray()
            while len(line) < size and offset < len(data):
                c = data[offset]
                if c >= 0xC0:
                    if offset + 1 >= len(data):
                        offset = len(data)
                        break
                    line += bytes([data[offset + 1]]) * (c & 0x3F)
                    offset += 2
                else:
                    line.append(c)
                    offset += 1
            line = bytes(line[:size])
        lines.append(line)
    return h, lines


def levels_from_input(path):
    """Grey levels by block count, pixel by pixel from the input's bits."""
    h = header(open(path, "rb").read())
    h, lines = input_lines(path, 4 * ((h["h"] - 1) // 4 + 1))
    cols, rows = (h["w"] - 1) // 4 + 1, (h["h"] - 1) // 4 + 1
    slots = [bytes(h["bpl"])] * 4
    out = []
    for r in range(rows):
        for k in range(4):
            if 4 * r + k < len(lines):  # a short line replaces only the start of the slot
                line = lines[4 * r + k][:h["bpl"]]
                slots[k] = line + slots[k][len(line):]
        row = []
        for c in range(cols):
            n = sum((slots[k][x // 8] >> (7 - x % 8)) & 1
                    for k in range(4) for x in range(4 * c, 4 * c + 4) if x < 8 * h["bpl"])
            row.append(max(n - 1, 0))
        out.append(row)
    return out


def parse_ppm(raw):
    """(width, height, greys) of a binary PPM, insisting on grey pixels."""
    fields, pos = [], 0
    while len(fields) < 4:
        while raw[pos:pos + 1].isspace():
            pos += 1
        if raw[pos:pos + 1] == b"#":
            pos = raw.index(b"\n", pos)
            continue
        start = pos
        while not raw[pos:pos + 1].isspace():
            pos += 1
        fields.append(raw[start:pos])
    assert fields[0] == b"P6" and fields[3] == b"255", fields
    w, h = int(fields[1]), int(fields[2])
    pix = raw[pos + 1:pos + 1 + 3 * w * h]
    assert len(pix) == 3 * w * h
    return w, h, pixels_to_rows(pix, w, h)


def pixels_to_rows(rgb, w, h):
    rows = []
    for y in range(h):
        line = rgb[3 * w * y:3 * w * (y + 1)]
        assert line[0::3] == line[1::3] == line[2::3], "grey pixels"
        rows.append(list(line[0::3]))
    return rows


# --- the programs --------------------------------------------------------

def run(cmd, **kw):
    return subprocess.run(cmd, shell=isinstance(cmd, str), capture_output=True, check=True, **kw)


def to_pgm(picture, path):
    from PIL import Image
    Image.open(picture).convert("L").save(path)


WRITERS = {
    "GraphicsMagick": lambda pic, out, tmp: run(["gm", "convert", pic, "-monochrome", out]),
    "netpbm": lambda pic, out, tmp: run(f"pngtopnm '{pic}' | ppmtopgm | pamditherbw -fs | ppmtopcx > '{out}'"),
    "Pillow": lambda pic, out, tmp: __import__("PIL.Image").Image.open(pic).convert("1").save(out),
    "own fixture writer": lambda pic, out, tmp: (to_pgm(pic, os.path.join(tmp, "in.pgm")),
                                                 run([FIXTURE, "--dither", "ordered", "--from",
                                                      os.path.join(tmp, "in.pgm"), out])),
}


def read_pillow(path):
    from PIL import Image
    im = Image.open(path)
    rgb = im.convert("RGB")
    return im.size[0], im.size[1], pixels_to_rows(rgb.tobytes(), *im.size)


READERS = {
    "Pillow": read_pillow,
    "netpbm": lambda path: parse_ppm(run(["pcxtoppm", path]).stdout),
    "ImageMagick": lambda path: parse_ppm(run(["convert", path, "-depth", "8", "ppm:-"]).stdout),
    "GraphicsMagick": lambda path: parse_ppm(run(["gm", "convert", path, "-depth", "8", "ppm:-"]).stdout),
}

# Readers that turn down a legal file on purpose, by (reader, why). None of
# the files here should meet one; if a reader refuses anything else, the
# test fails.
REFUSALS = {}


class Readers(unittest.TestCase):
    results = []

    @classmethod
    def setUpClass(cls):
        missing = missing_packages()
        if missing:
            msg = "missing Debian packages: " + " ".join(missing)
            if ON_CI:
                raise RuntimeError(msg)
            raise unittest.SkipTest(msg + " (apt-get install them to run these tests)")
        cls.tmp = tempfile.mkdtemp(prefix="kolvex-readers-")
        cls.pictures = {n: os.path.join(picture_folder(), n) for n in ("camera.png", "astronaut.png", "page.png")}

    @classmethod
    def tearDownClass(cls):
        if hasattr(cls, "tmp"):
            shutil.rmtree(cls.tmp)
        if cls.results:
            print("\nwriter x reader results:")
            for row in cls.results:
                print("  " + row)

    def convert(self, src, out, *switch):
        p = subprocess.run([KOLVEX, src, out, *switch], capture_output=True)
        self.assertEqual(p.returncode, 0, p.stdout[-200:])
        self.assertTrue(p.stdout.endswith(b"\nFertig.\n"))

    def check_readers(self, label, out):
        h, expected = output_greys(out)
        for reader, read in READERS.items():
            with self.subTest(file=label, reader=reader):
                try:
                    w, hgt, got = read(out)
                except subprocess.CalledProcessError as e:
                    why = REFUSALS.get(reader)
                    self.fail(f"{reader} refused {label}: {e.stderr.decode(errors='replace').strip()}"
                              + (f" (known: {why})" if why else ""))
                self.assertEqual((w, hgt), (h["w"], h["h"]), f"{reader} size of {label}")
                bad = sum(1 for a, b in zip(got, expected) for x, y in zip(a, b) if x != y)
                self.assertEqual(bad, 0, f"{reader}: {bad} pixels differ in {label}")
                self.results.append(f"{label:42} {reader:15} {w}x{hgt}, every pixel agrees")

    def check_input_reading(self, label, src):
        """The input's bits as read here are the picture GraphicsMagick reads, in black and white."""
        h, lines = input_lines(src)
        w, hgt, pixels = parse_ppm(run(["gm", "convert", src, "-depth", "8", "ppm:-"]).stdout)
        self.assertEqual((w, hgt), (h["w"], h["h"]), label)
        bits = [[(lines[y][x // 8] >> (7 - x % 8)) & 1 for x in range(w)] for y in range(hgt)]
        white_is_one = [[255 * b for b in row] for row in bits]
        white_is_zero = [[255 * (1 - b) for b in row] for row in bits]
        self.assertTrue(pixels in (white_is_one, white_is_zero), f"{label}: GraphicsMagick reads other pixels")

    def test_every_writer_every_picture_every_reader(self):
        for writer, write in WRITERS.items():
            for name, picture in self.pictures.items():
                src = os.path.join(self.tmp, f"{writer}-{name}.pcx".replace(" ", "_"))
                out = src.replace(".pcx", "-grey.pcx")
                write(picture, src, self.tmp)
                self.convert(src, out)
                if writer == "GraphicsMagick":
                    # It stores a picture it was given as PNG uncompressed,
                    # and says so: Encoding 0. What Kolvex writes is always
                    # run-length coded and says 1.
                    self.assertEqual(header(open(src, "rb").read())["encoding"], 0)
                self.assertEqual(header(open(out, "rb").read())["encoding"], 1)
                self.check_input_reading(f"{writer}/{name}", src)
                # The decode used as the expected value, against the input's bits.
                _, greys = output_greys(out)
                palette = header(open(out, "rb").read())["palette"]
                expected = [[palette[3 * v] for v in row] for row in levels_from_input(src)]
                self.assertTrue(greys == expected, f"{writer}/{name}: the greys are not the block counts of the input")
                self.check_readers(f"{writer}/{name}", out)

    def test_switches_reach_the_readers(self):
        src = os.path.join(self.tmp, "camera.pcx")
        WRITERS["GraphicsMagick"](self.pictures["camera.png"], src, self.tmp)
        for switch, entry14 in (("/H:16", 0xF6), ("/D:8", 0xDE), ("/H:40", 0xFF)):
            out = os.path.join(self.tmp, "switch.pcx")
            self.convert(src, out, switch)
            self.assertEqual(header(open(out, "rb").read())["palette"][42], entry14)
            self.check_readers(f"GraphicsMagick/camera.png {switch}", out)

    def test_widened_plane_lines(self):
        src = os.path.join(self.tmp, "wide.pcx")
        run([FIXTURE, "--picture", "rings", "--bytes-per-line", "90", "720", "64", src])
        out = os.path.join(self.tmp, "wide-grey.pcx")
        self.convert(src, out)
        h, greys = output_greys(out)
        self.assertEqual((h["w"], h["bpl"]), (180, 23))
        palette = h["palette"]
        self.assertEqual(greys, [[palette[3 * v] for v in row] for row in levels_from_input(src)])
        self.check_readers("fixture 720 px in 90 bytes", out)


if __name__ == "__main__":
    KOLVEX, FIXTURE = sys.argv[1], sys.argv[2]
    unittest.main(argv=[sys.argv[0], "-v"])
