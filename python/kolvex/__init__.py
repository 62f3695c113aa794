"""Kolvex: undoes the dithering of monochrome PCX images. Every 4 x 4 block
of a 1-bit image becomes one pixel with one of 16 grey levels, written as a
four-plane PCX image with a grey palette, byte for byte as the command line
writes it. The conversions let go of the interpreter's lock: threads
convert side by side.
"""
import enum
import os

from . import _kolvex

__version__ = _kolvex.version()
__all__ = ["Status", "Error", "Result", "convert", "convert_file", "levels", "undither", "__version__"]


class Status(enum.IntEnum):
    """How a conversion ended (include/kolvex.h's kolvex_status)."""
    CONVERTED = 0
    INPUT_INCOMPLETE = 1
    NOT_MONOCHROME = 2
    DAMAGED_HEADER = 3
    READ_FAILED = 4
    WRITE_FAILED = 5
    OUT_OF_MEMORY = 6
    STOPPED = 7
    INVALID_ARGUMENT = 8


class Error(Exception):
    """A conversion that made no image: the input is no monochrome PCX
    image, its header describes none, it could not be read, or the output
    could not be written. .status and .exit_code say which, as the command
    line's exit code."""

    def __init__(self, message, status, exit_code):
        super().__init__(message)
        self.status = status
        self.exit_code = exit_code


class Result:
    """A grey image: .image (the PCX bytes; None for convert_file, which
    wrote them), .status, .exit_code (0, or 5 where the input ended early
    and every row was still written) and .messages (the tool's words)."""

    def __init__(self, image, status, exit_code, messages):
        self.image = image
        self.status = status
        self.exit_code = exit_code
        self.messages = messages

    def __repr__(self):
        size = "no image" if self.image is None else f"{len(self.image)} bytes"
        return f"kolvex.Result({size}, {self.status.name}, exit code {self.exit_code})"


def _raise(status, exit_code, message):
    if status == Status.OUT_OF_MEMORY:
        raise MemoryError(message)
    raise Error(message, status, exit_code)


def convert(data, switch=None, *, brightness=None):
    """The grey PCX image of a dithered one (any bytes-like object).
    switch: the command line's word ("/H:16", "/D:3"); brightness: palette
    steps (> 0 brightens, < 0 darkens). Raises kolvex.Error where no image
    comes of it, MemoryError where there is no memory for it."""
    if switch is not None and brightness is not None:
        raise TypeError("convert takes a switch or a brightness, not both")
    status, image = _kolvex.convert(data, switch, brightness or 0)
    status = Status(status)
    exit_code = _kolvex.exit_code(status)
    message = _kolvex.message(status)
    if image is None:
        _raise(status, exit_code, message)
    return Result(image, status, exit_code, message)


# The command line's last words, for the statuses convert_file can end with.
_ENDINGS = [("Fertig.", Status.CONVERTED), ("unvollständig", Status.INPUT_INCOMPLETE),
            ("Nur monochrome", Status.NOT_MONOCHROME), ("beschädigten", Status.DAMAGED_HEADER),
            ("nicht lesen", Status.READ_FAILED), ("nicht schreiben", Status.WRITE_FAILED),
            ("Speicher", Status.OUT_OF_MEMORY)]


def convert_file(input, output, switch=None):
    """kolvex INPUT OUTPUT [SWITCH], with the command line's care for the
    output: it is never the input, never another PCX image (kept: Error,
    exit code 4), written whole or not at all, and its name is locked against
    a second run. Names are path-like. Returns a Result whose .messages are
    the tool's words; raises FileNotFoundError, PermissionError or
    IsADirectoryError where a file cannot be opened, kolvex.Error for the
    rest. Runs on files take turns within a process (its output's guard is
    the process's)."""
    code, texts = _kolvex.run(os.fsencode(input), os.fsencode(output), switch)
    last = texts.strip().split("\n")[-1].split("\r")[-1] if texts.strip() else ""
    status = next((s for word, s in _ENDINGS if word in last), None)
    if code in (0, 5):
        return Result(None, status, code, texts.strip())
    if code == 3 and "nicht öffnen" in last or code == 4 and "nicht öffnen" in last:
        name = input if code == 3 else output
        path = os.fsdecode(name)
        if not os.path.lexists(path) and (code == 3 or not os.path.isdir(os.path.dirname(os.path.abspath(path)))):
            raise FileNotFoundError(2, last, path)
        if os.path.isdir(path):
            raise IsADirectoryError(21, last, path)
        raise PermissionError(13, last, path)
    if status == Status.OUT_OF_MEMORY:
        raise MemoryError(last)
    raise Error(last, status, code)


def levels(bits, width=None):
    """The grey levels (0 to 15) the tool writes for a 1-bit bitmap, one per
    block of 4 x 4 pixels, as a 2-D numpy uint8 array of (height + 3) // 4
    rows and (width + 3) // 4 columns. bits: a 2-D array of booleans (True:
    set, white), or, with its width given, a 2-D uint8 array of packed rows
    (most significant bit first; bits past the width count, as the tool's
    BytesPerLine). See docs/library.md for the rule."""
    import numpy as np

    array = np.asarray(bits)
    if array.ndim != 2:
        raise ValueError("levels wants a 2-D array")
    if width is None:
        height, width = array.shape
        packed = np.packbits(array.astype(bool), axis=1)
    else:
        packed = np.ascontiguousarray(array, dtype=np.uint8)
        height = packed.shape[0]
    stride = packed.shape[1]
    status, out = _kolvex.levels(packed, stride, width, height)
    if out is None:
        raise ValueError(f"no bitmap of {width} x {height} pixels in rows of {stride} bytes")
    return np.frombuffer(out, dtype=np.uint8).reshape((height + 3) // 4, (width + 3) // 4)


def undither(image, switch=None):
    """A Pillow image of mode "1" as the mode "L" image of its greys, a
    quarter of its width and height, through the tool's palette (and the
    switch's, as the command line reads it)."""
    from PIL import Image

    if image.mode != "1":
        raise ValueError(f"undither wants a mode '1' image, not {image.mode!r}")
    width, height = image.size
    stride = (width + 7) // 8
    status, out = _kolvex.levels(image.tobytes(), stride, width, height)
    if out is None:
        raise ValueError(f"no bitmap of {width} x {height} pixels")
    table = _kolvex.greys(switch, 0) + bytes(256 - 16)
    return Image.frombytes("L", ((width + 3) // 4, (height + 3) // 4), out.translate(table))
