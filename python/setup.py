"""The C extension: the library's calls (src/lib/kolvex.cpp) and the command
line's run (for convert_file, with its output safety) over the core, all
compiled from the tree this folder stands in."""
import os

from setuptools import Extension, setup

HERE = os.path.dirname(os.path.abspath(__file__))
SRC = os.path.join("..", "src")
PROGRAM = ["lib/kolvex.cpp", "app/brightness.cpp", "app/console.cpp", "app/messages.cpp", "app/session.cpp",
           "app/file_stream.cpp", "app/output.cpp", "app/run.cpp", "app/platform_posix.cpp"]

if not os.path.isdir(os.path.join(HERE, SRC)):
    raise SystemExit("kolvex: build from the repository (python/ beside src/): the sources are not in the package")

with open(os.path.join(HERE, "..", "CMakeLists.txt")) as f:
    version = next(line.split("VERSION")[1].split()[0] for line in f if line.startswith("project(kolvex"))
# The core's sources, as src/CMakeLists.txt lists them (one list for every build).
with open(os.path.join(HERE, SRC, "CMakeLists.txt")) as f:
    listing = f.read().split("set(KOLVEX_CORE_SOURCES", 1)[1].split(")", 1)[0]
CORE = listing.split()

setup(ext_modules=[Extension(
    "kolvex._kolvex",
    sources=["kolvex/_kolvex.cpp"] + [os.path.join(SRC, s) for s in CORE + PROGRAM],
    include_dirs=[SRC, os.path.join("..", "include")],
    define_macros=[("KOLVEX_BUILDING", None), ("KOLVEX_VERSION_TEXT", f'"{version}"'), ("_FILE_OFFSET_BITS", "64")],
    extra_compile_args=["-std=c++20", "-O2", "-fvisibility=hidden"],
    language="c++",
)])
