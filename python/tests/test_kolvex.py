"""The Python module against the command line: the shared table of image
cases, errors as Python has them, the command line's output safety for
files, the levels of bitmaps as arrays and Pillow images, threads."""
import os
import subprocess
import sys
import threading

import numpy as np
import pytest
from PIL import Image

import kolvex

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "cases"))
import image_cases  # noqa: E402 (the repository's shared table)

HOST = os.environ["KOLVEX_HOST"]
FIXTURE = os.environ["KOLVEX_FIXTURE"]
SAMPLE = image_cases.SAMPLE


def cli(tmp_path, data, args=()):
    (tmp_path / "in.pcx").write_bytes(data)
    out = tmp_path / "out.pcx"
    if out.exists():
        out.unlink()
    r = subprocess.run([HOST, "in.pcx", "out.pcx", *args], cwd=tmp_path, capture_output=True)
    last = r.stdout.decode("cp437").replace("\r", "\n").strip().split("\n")[-1]
    return r.returncode, last, out.read_bytes() if out.exists() else None


@pytest.mark.parametrize("case", image_cases.TABLE["cases"], ids=lambda c: c["what"])
def test_every_case_as_the_command_line(case, tmp_path):
    data = image_cases.make_input(case["input"], FIXTURE)
    switches = case.get("switches", [])
    code, last, image = cli(tmp_path, data, switches)
    word = switches[0] if switches else None
    if code in (0, 5):
        for given in (data, bytearray(data), memoryview(data)):
            result = kolvex.convert(given, word)
            assert (result.image, result.exit_code, result.messages) == (image, code, last)
        if word is not None:
            steps = kolvex._kolvex.parse_switch(word)
            assert kolvex.convert(data, brightness=steps).image == image
    else:
        with pytest.raises(kolvex.Error) as e:
            kolvex.convert(data, word)
        assert (e.value.exit_code, str(e.value)) == (code, last)
    # The same through the command line's own run on files.
    (tmp_path / "out2.pcx").unlink(missing_ok=True)
    if code in (0, 5):
        result = kolvex.convert_file(tmp_path / "in.pcx", tmp_path / "out2.pcx", word)
        assert result.exit_code == code and (tmp_path / "out2.pcx").read_bytes() == image
    else:
        with pytest.raises(kolvex.Error) as e:
            kolvex.convert_file(tmp_path / "in.pcx", tmp_path / "out2.pcx", word)
        assert e.value.exit_code == code


def test_files_as_the_command_line_keeps_them(tmp_path):
    (tmp_path / "a.pcx").write_bytes(SAMPLE)
    (tmp_path / "other.pcx").write_bytes(SAMPLE)
    with pytest.raises(kolvex.Error) as e:  # another PCX image is kept
        kolvex.convert_file(tmp_path / "a.pcx", tmp_path / "other.pcx")
    assert e.value.exit_code == 4 and (tmp_path / "other.pcx").read_bytes() == SAMPLE
    with pytest.raises(kolvex.Error):  # the input itself
        kolvex.convert_file(tmp_path / "a.pcx", str(tmp_path / "a.pcx"))
    assert (tmp_path / "a.pcx").read_bytes() == SAMPLE
    with pytest.raises(FileNotFoundError):
        kolvex.convert_file(tmp_path / "missing.pcx", tmp_path / "out.pcx")
    with pytest.raises(FileNotFoundError):
        kolvex.convert_file(tmp_path / "a.pcx", tmp_path / "no" / "out.pcx")
    with pytest.raises(IsADirectoryError):
        kolvex.convert_file(tmp_path, tmp_path / "out.pcx")
    result = kolvex.convert_file(os.fsencode(tmp_path / "a.pcx"), tmp_path / "grey.pcx", "/H:16")
    assert "Bild wird um 16 Grad heller" in result.messages and result.messages.endswith("Fertig.")
    assert (tmp_path / "grey.pcx").read_bytes() == kolvex.convert(SAMPLE, "/H:16").image


def test_errors_are_pythons():
    with pytest.raises(kolvex.Error) as e:
        kolvex.convert(b"no image at all")
    assert e.value.status == kolvex.Status.NOT_MONOCHROME and e.value.exit_code == 2
    with pytest.raises(TypeError):
        kolvex.convert(SAMPLE, "/H:1", brightness=1)
    with pytest.raises(TypeError):
        kolvex.convert("a str is no bytes")
    assert kolvex.__version__ == "1.0.0"


def tool_levels(tmp_path, bits, stride, width, height):
    code, _, image = cli(tmp_path, image_cases.bitmap_as_pcx(bits, stride, width, height))
    assert code == 0
    return np.array(image_cases.levels_of(image, width, height), dtype=np.uint8)


@pytest.mark.parametrize("width,height", [(1, 1), (5, 3), (16, 16), (61, 27), (300, 97)])
def test_levels_of_bitmaps_are_the_tools(width, height, tmp_path):
    rng = np.random.default_rng(width * 1000 + height)
    white = rng.random((height, width)) < 0.4
    expected = tool_levels(tmp_path, np.packbits(white, axis=1).tobytes(), (width + 7) // 8, width, height)
    assert np.array_equal(kolvex.levels(white), expected)
    packed = np.packbits(white, axis=1)
    padded = np.concatenate([packed, np.full((height, 2), 0xFF, np.uint8)], axis=1)  # bits past the width count
    assert np.array_equal(kolvex.levels(padded, width),
                          tool_levels(tmp_path, padded.tobytes(), padded.shape[1], width, height))
    image = Image.fromarray(white).convert("1")
    grey = kolvex.undither(image)
    assert grey.mode == "L" and grey.size == ((width + 3) // 4, (height + 3) // 4)
    ramp = np.frombuffer(kolvex._kolvex.greys(None, 0), np.uint8)
    assert np.array_equal(np.asarray(grey), ramp[expected])


def test_threads_convert_side_by_side():
    images = [image_cases.made(FIXTURE, "--picture", p, "--dither", "diffusion", "1024", "1024")
              for p in ("grain", "rings")]
    expected = [kolvex.convert(i).image for i in images]
    got = {}

    def work(k):
        got[k] = all(kolvex.convert(images[k % 2]).image == expected[k % 2] for _ in range(4))

    threads = [threading.Thread(target=work, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(got.values()) and len(got) == 8
