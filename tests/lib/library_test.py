#!/usr/bin/env python3
"""The library (include/kolvex.h) through its shared object, against the
command line: every case of the shared image table converts to the same
bytes and ends with the same exit code and words; the streaming form gives
the same bytes from any pieces, tells a read error, a refused write and a
stop; the levels of raw bitmaps are those of the tool's output for the same
bitmap stored as a one-plane PCX image; threads convert side by side.

    library_test.py LIBKOLVEX.so KOLVEX KOLVEX_FIXTURE
"""
import ctypes
import os
import random
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cases"))
import image_cases  # noqa: E402 (found beside this folder)

library, kolvex, fixture = (os.path.abspath(p) for p in sys.argv[1:4])
lib = ctypes.CDLL(library)
failures = []


def check(ok, what):
    if not ok:
        print("FAIL " + what)
        failures.append(what)


class Options(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_size_t), ("brightness", ctypes.c_int), ("switch_word", ctypes.c_char_p)]


class Result(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_size_t), ("status", ctypes.c_int),
                ("image", ctypes.POINTER(ctypes.c_ubyte)), ("image_size", ctypes.c_size_t)]


READ = ctypes.CFUNCTYPE(ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
WRITE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
PROGRESS = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint)


class Stream(ctypes.Structure):
    _fields_ = [("struct_size", ctypes.c_size_t), ("context", ctypes.c_void_p), ("read", READ), ("write", WRITE),
                ("progress", PROGRESS)]


lib.kolvex_convert.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(Options), ctypes.POINTER(Result)]
lib.kolvex_convert_stream.argtypes = [ctypes.POINTER(Stream), ctypes.POINTER(Options)]
lib.kolvex_levels.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.c_uint, ctypes.c_uint, ctypes.c_char_p]
lib.kolvex_levels_size.restype = ctypes.c_size_t
lib.kolvex_message.restype = ctypes.c_char_p
lib.kolvex_version.restype = ctypes.c_char_p
lib.kolvex_parse_switch.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
READ_ERROR = ctypes.c_size_t(-1).value


def convert(data, word=None, brightness=0, options=True):
    """(status, image bytes or None) through kolvex_convert."""
    result = Result(ctypes.sizeof(Result))
    o = Options(ctypes.sizeof(Options), brightness, word.encode() if word is not None else None)
    status = lib.kolvex_convert(data, len(data), ctypes.byref(o) if options else None, ctypes.byref(result))
    image = ctypes.string_at(result.image, result.image_size) if result.image else None
    check(status == result.status, "the status returned is the result's")
    lib.kolvex_result_free(ctypes.byref(result))
    lib.kolvex_result_free(ctypes.byref(result))  # safe twice
    return status, image


def cli(data, args=()):
    """(exit code, last line, output bytes or None) of the command line."""
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "in.pcx"), "wb") as f:
            f.write(data)
        r = subprocess.run([kolvex, "in.pcx", "out.pcx", *args], cwd=d, capture_output=True)
        out = os.path.join(d, "out.pcx")
        image = open(out, "rb").read() if os.path.exists(out) else None
        last = r.stdout.decode("cp437").replace("\r", "\n").strip().split("\n")[-1]
        return r.returncode, last, image


def stream(data, piece, fail_read_after=None, refuse_write_after=None, stop_at_row=None):
    """(status, bytes written) through kolvex_convert_stream, the input handed
    over `piece` bytes at a time."""
    state = {"at": 0, "out": bytearray(), "writes": 0}

    def read(_, buffer, capacity):
        if fail_read_after is not None and state["at"] >= fail_read_after:
            return READ_ERROR
        n = min(piece, capacity, len(data) - state["at"])
        ctypes.memmove(buffer, data[state["at"]:state["at"] + n], n)
        state["at"] += n
        return n

    def write(_, bytes_, size):
        if refuse_write_after is not None and state["writes"] >= refuse_write_after:
            return 1
        state["writes"] += 1
        state["out"] += ctypes.string_at(bytes_, size)
        return 0

    def progress(_, row, last_row):
        return 1 if stop_at_row is not None and row >= stop_at_row else 0

    s = Stream(ctypes.sizeof(Stream), None, READ(read), WRITE(write), PROGRESS(progress))
    return lib.kolvex_convert_stream(ctypes.byref(s), None), bytes(state["out"])


# Every case of the shared table, as the command line takes it (only the
# third argument counts), and the switch as a number too.
for case in image_cases.TABLE["cases"]:
    data = image_cases.make_input(case["input"], fixture)
    switches = case.get("switches", [])
    code, last, image = cli(data, switches)
    status, ours = convert(data, switches[0] if switches else None)
    what = case["what"]
    check(lib.kolvex_exit_code(status) == code, f"{what}: exit code {lib.kolvex_exit_code(status)}, the tool's {code}")
    check(ours == (image if code in (0, 5) else None), f"{what}: the tool's bytes")
    check(lib.kolvex_message(status).decode() == last, f"{what}: {lib.kolvex_message(status).decode()!r}, the tool's {last!r}")
    if switches:
        steps = ctypes.c_int()
        check(lib.kolvex_parse_switch(switches[0].encode(), ctypes.byref(steps)) == 0, f"{what}: the switch parsed")
        check(convert(data, brightness=steps.value)[1] == ours, f"{what}: brightness {steps.value} is the switch")

sample = image_cases.SAMPLE
whole = convert(sample)[1]
check(convert(sample, options=False)[1] == whole, "no options: no switch")
check(convert(sample, brightness=10**6)[1] == convert(sample, "/H:255")[1], "a brightness past white is white")
check(convert(sample, brightness=-10**6)[1] == convert(sample, "/D:255")[1], "a brightness past black is black")

# The streaming form.
for piece in (1, 7, 128, 4096, 1 << 20):
    check(stream(sample, piece) == (0, whole), f"streamed in pieces of {piece}: the same bytes")
for at in (0, 100, 5000):
    check(stream(sample, 64, fail_read_after=at)[0] == 4, f"a read error after {at} bytes: KOLVEX_READ_FAILED")
big = image_cases.made(fixture, "--picture", "grain", "--dither", "diffusion", "2048", "2048")
status, written = stream(big, 65536, refuse_write_after=1)
check(status == 5 and len(written) > 0, f"a refused write: KOLVEX_WRITE_FAILED ({status}), the caller holds what it got")
status, written = stream(big, 65536, stop_at_row=10)
check(status == 7 and len(written) < len(convert(big)[1]), f"a stop asked at row 10: KOLVEX_STOPPED ({status})")


# The levels of raw bitmaps, against the tool's output for the same bitmap
# as a one-plane PCX image of plain bytes (Encoding 0), decoded here.
def tool_levels(bits, stride, width, height):
    code, _, image = cli(image_cases.bitmap_as_pcx(bits, stride, width, height))
    assert code == 0, code
    return bytes(level for row in image_cases.levels_of(image, width, height) for level in row)


rng = random.Random(7)
for width, height, extra in ((1, 1, 0), (3, 5, 0), (4, 4, 0), (13, 9, 1), (64, 7, 3), (333, 101, 2), (1000, 33, 0)):
    stride = (width + 7) // 8 + extra
    bits = bytes(rng.getrandbits(8) for _ in range(stride * height))
    levels = ctypes.create_string_buffer(lib.kolvex_levels_size(width, height))
    status = lib.kolvex_levels(bits, stride, width, height, levels)
    check(status == 0 and levels.raw == tool_levels(bits, stride, width, height),
          f"the levels of a {width} x {height} bitmap, stride {stride}, are the tool's")
check(lib.kolvex_levels(b"\0", 0, 8, 1, ctypes.create_string_buffer(4)) == 8, "a stride too short: KOLVEX_INVALID_ARGUMENT")

# Threads side by side (ctypes lets go of the interpreter's lock in a call).
images = [image_cases.made(fixture, "--picture", p, "--dither", "diffusion", "1024", "1024") for p in ("grain", "rings")]
expected = [convert(i)[1] for i in images]
got = {}
threads = [threading.Thread(target=lambda k=k: got.__setitem__(k, [convert(images[k % 2])[1] for _ in range(4)]))
           for k in range(8)]
for t in threads:
    t.start()
for t in threads:
    t.join()
check(all(all(r == expected[k % 2] for r in got[k]) for k in range(8)), "eight threads side by side: every result whole")

# Calls that cannot be made.
check(lib.kolvex_convert(sample, len(sample), None, None) == 8, "no result: KOLVEX_INVALID_ARGUMENT")
small = Result(4)
check(lib.kolvex_convert(sample, len(sample), None, ctypes.byref(small)) == 8, "a result too small: KOLVEX_INVALID_ARGUMENT")
check(lib.kolvex_version() == b"1.0.0", "the version")
check(lib.kolvex_message(99) == b"", "no text for no status")

print(f"{len(failures)} failed" if failures else "library test: passed")
sys.exit(1 if failures else 0)
