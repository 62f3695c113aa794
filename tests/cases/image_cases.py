"""The shared table of image cases (image_cases.json), and how each case's
input is made: for the DOS test and the library's test alike."""
import json
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "image_cases.json")) as f:
    TABLE = json.load(f)
with open(os.path.join(HERE, "..", "..", "examples", "sample.pcx"), "rb") as f:
    SAMPLE = f.read()


def made(fixture, *args):
    """An image kolvex_fixture writes."""
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "made.pcx")
        subprocess.run([fixture, *args, path], check=True, stdout=subprocess.DEVNULL)
        with open(path, "rb") as f:
            return f.read()


def make_input(recipe, fixture):
    """An input as the table describes it."""
    if "text" in recipe:
        return recipe["text"].encode()
    if "fixture" in recipe:
        return made(fixture, *recipe["fixture"])
    b = bytearray(SAMPLE)
    for name, value in recipe.get("header", {}).items():
        at, size = TABLE["fields"][name]
        b[at:at + size] = value.to_bytes(size, "little")
    if "keep" in recipe:
        b = b[:recipe["keep"]]
    if "cut" in recipe:
        b = b[:-recipe["cut"]]
    return bytes(b) + bytes(range(recipe.get("counting", 0)))


def bitmap_as_pcx(bits, stride, width, height):
    """A raw 1-bit bitmap as the one-plane PCX image of plain bytes
    (Encoding 0) that the library's levels are defined by."""
    header = bytearray(128)
    header[0:4] = bytes([10, 5, 0, 1])
    header[8:10] = (width - 1).to_bytes(2, "little")
    header[10:12] = (height - 1).to_bytes(2, "little")
    header[65] = 1
    header[66:68] = stride.to_bytes(2, "little")
    return bytes(header) + bytes(bits)


def levels_of(image, width, height):
    """The grey levels a result holds, row by row: its plane lines decoded
    (every run byte repeats the byte after it) and the four bits of each
    pixel put together."""
    line = int.from_bytes(image[66:68], "little")
    data, plain, i = image[128:], bytearray(), 0
    while i < len(data):
        if data[i] >= 0xC0:
            plain += bytes([data[i + 1]]) * (data[i] & 0x3F)
            i += 2
        else:
            plain.append(data[i])
            i += 1
    rows = [plain[4 * line * r:4 * line * (r + 1)] for r in range((height + 3) // 4)]
    return [[sum(((row[p * line + x // 8] >> (7 - x % 8)) & 1) << p for p in range(4)) for x in range((width + 3) // 4)]
            for row in rows]
