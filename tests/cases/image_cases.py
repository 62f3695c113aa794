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
