#!/usr/bin/env python3
"""Makes the README's before-and-after pictures from the tool's real output,
read back with Pillow: the dithered input on the left, the 16-grey result
(a quarter of the size, shown four times enlarged) on the right.

    docs/make_pictures.py [BUILD_DIR]      (default build/)
"""
import importlib.util
import os
import subprocess
import sys
import tempfile

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def side_by_side(before_pcx, after_pcx, png):
    before = Image.open(before_pcx).convert("L")
    after = Image.open(after_pcx).convert("L")
    after = after.resize((after.width * 4, after.height * 4), Image.NEAREST)
    gap = 16
    pic = Image.new("L", (before.width + gap + after.width, max(before.height, after.height)), 255)
    pic.paste(before, (0, 0))
    pic.paste(after, (before.width + gap, 0))
    pic.save(png, optimize=True)


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    kolvex = os.path.join(build, "kolvex")
    found = importlib.util.find_spec("skimage")
    camera = os.path.join(list(found.submodule_search_locations)[0], "data", "camera.png")
    with tempfile.TemporaryDirectory() as tmp:
        sample_grey = os.path.join(tmp, "sample-grey.pcx")
        subprocess.run([kolvex, os.path.join(ROOT, "examples", "sample.pcx"), sample_grey],
                       check=True, stdout=subprocess.DEVNULL)
        side_by_side(os.path.join(ROOT, "examples", "sample.pcx"), sample_grey,
                     os.path.join(ROOT, "docs", "sample.png"))

        camera_pcx = os.path.join(tmp, "camera.pcx")
        Image.open(camera).convert("1").save(camera_pcx)  # Floyd-Steinberg
        camera_grey = os.path.join(tmp, "camera-grey.pcx")
        subprocess.run([kolvex, camera_pcx, camera_grey], check=True, stdout=subprocess.DEVNULL)
        side_by_side(camera_pcx, camera_grey, os.path.join(ROOT, "docs", "camera.png"))


if __name__ == "__main__":
    main()
