#!/usr/bin/env python3
"""Measures the CPU time Kolvex spends on large dithered images against the
least any converter must spend on them, and prints a Markdown table.

    bench/run.py [--runs N] [--images grain,ramp,tall-ramp,page,fs-scan,long-runs]
                 [--peers] [--baseline BINARY] [--set NAME[,NAME...]]

For every image it times, in alternation, N times each (median shown):
  - kolvex IN OUT (and --baseline's build the same way);
  - with --set, the whole job with each named coder set (ssse3, avx2, word,
    ...): a bench-only build of the tool (build-bench-sets/, KOLVEX_SET
    chooses), since the tool itself is configured by its command line alone;
  - reading + writing: bench/read_write.cpp, one process as Kolvex is one,
    reading IN to its end and writing as many bytes as Kolvex's output has,
    both through 64 KiB buffers;
  - `cat IN` into /dev/null alone;
  - with --peers, the programs a user would pick instead (GraphicsMagick,
    netpbm, ImageMagick, Pillow), each reducing by 4 to 16 greys; one that
    refuses an image says so in the table.
Each time is the user + system CPU time of the process itself, taken from
wait4() on a process started without a shell; an output is removed before
each run. Peak memory is the process's largest resident set.

The images (made once into bench/work/ by kolvex_fixture):
  grain      16384 x 16384, rings with film grain, dithered by error diffusion
  ramp       16384 x 16384, a horizontal grey ramp, random threshold
  tall-ramp  4096 x 65532, the same kind
  page       9920 x 14032 (A4 at 1200 dpi), a smooth picture in two columns
             with white margins, random threshold
  fs-scan    9920 x 14032, the photograph docs/make_pictures.py uses
             (scikit-image's camera, Debian's python3-skimage) scaled up and
             dithered by Floyd-Steinberg through Pillow's convert("1"), saved
             by Pillow: what a real scan's packets look like
  long-runs  65536 x 65536, line art: a white page with black rules and
             frames, nothing but long runs (about 17 MB in)
The last two need nothing downloaded: Debian's Pillow and scikit-image make
the one, this script the other.

Builds what it needs into build-bench/.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
WORK = os.path.join(ROOT, "bench", "work")

# Each image: its size and how it is made (the fixture writer's options, or
# a function that writes it).
IMAGES = {
    "grain": (16384, 16384, ["--picture", "grain", "--dither", "diffusion"]),
    "ramp": (16384, 16384, ["--picture", "gradient", "--dither", "random"]),
    "tall-ramp": (4096, 65532, ["--picture", "gradient", "--dither", "random"]),
    "page": (9920, 14032, ["--picture", "page", "--dither", "random"]),
    "fs-scan": (9920, 14032, "fs_scan"),
    "long-runs": (65536, 65536, "long_runs"),
}

FS_SCAN = """
import os, sys
import skimage
from PIL import Image
camera = os.path.join(os.path.dirname(skimage.__file__), "data", "camera.png")
w, h, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
Image.open(camera).convert("L").resize((w, h), Image.BICUBIC).convert("1").save(out, format="PCX")
"""


def fs_scan(w, h, path):
    """Debian's Pillow and scikit-image (the system's Python has them)."""
    sh(["/usr/bin/python3", "-c", FS_SCAN, str(w), str(h), path])


def long_runs(w, h, path):
    """A white page with black rules every 1024 rows and black frames every
    512 bytes across: every scanline is runs of at most 63 bytes, written
    here (a few distinct scanlines, each encoded once)."""
    import struct
    line = w // 8

    def encode(row):
        out, i = bytearray(), 0
        while i < len(row):
            k = 1
            while i + k < len(row) and k < 63 and row[i + k] == row[i]:
                k += 1
            out += bytes([0xC0 | k, row[i]])
            i += k
        return bytes(out)

    white = bytearray(b"\xFF" * line)
    framed = bytearray(white)
    for x in range(0, line, 512):
        framed[x:x + 2] = b"\x00\x00"
    rule = bytearray(b"\x00" * line)
    kinds = [encode(framed), encode(rule)]
    header = bytearray(128)
    header[0:4] = bytes([10, 5, 1, 1])
    struct.pack_into("<HHHH", header, 4, 0, 0, w - 1, h - 1)
    header[65] = 1
    struct.pack_into("<H", header, 66, line)
    with open(path, "wb") as f:
        f.write(header)
        for y in range(h):
            f.write(kinds[1 if y % 1024 < 16 else 0])


def sh(cmd, **kw):
    return subprocess.run(cmd, check=True, **kw)


def build():
    sh(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DKOLVEX_TESTS=OFF",
        "-DKOLVEX_BENCH=ON"], stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", BUILD, "-j", str(os.cpu_count() or 2)], stdout=subprocess.DEVNULL)
    for tool in ("read_write", "measure"):
        sh(["g++", "-O2", "-o", os.path.join(BUILD, tool), os.path.join(ROOT, "bench", tool + ".cpp")])


def build_sets():
    """The bench-only build whose tool takes its coder set from KOLVEX_SET."""
    sets = BUILD + "-sets"
    sh(["cmake", "-S", ROOT, "-B", sets, "-DCMAKE_BUILD_TYPE=Release", "-DKOLVEX_TESTS=OFF",
        "-DKOLVEX_BENCH_SETS=ON"], stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", sets, "-j", str(os.cpu_count() or 2), "--target", "kolvex"], stdout=subprocess.DEVNULL)
    return os.path.join(sets, "kolvex")


def make_input(name):
    w, h, options = IMAGES[name]
    os.makedirs(WORK, exist_ok=True)
    path = os.path.join(WORK, f"{name}-{w}x{h}.pcx")
    if not os.path.exists(path):
        if isinstance(options, str):
            globals()[options](w, h, path + ".part")
            os.replace(path + ".part", path)
        else:
            sh([os.path.join(BUILD, "kolvex_fixture")] + options + [str(w), str(h), path])
    return path


def once(argv, stdout_path=None, env=None):
    """CPU seconds (user + system) and peak KB of one process, from wait4
    in bench/measure.cpp (no shell; its standard output to stdout_path or
    /dev/null)."""
    cmd = [os.path.join(BUILD, "measure")] + (["-o", stdout_path] if stdout_path else []) + argv
    p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                       env=None if env is None else {**os.environ, **env})
    if p.returncode != 0:
        # The line that says why: the first that names a fault (in a pipeline the
        # later stages only complain of what they got; a traceback's quoted
        # source lines are indented).
        lines = [line for line in p.stderr.strip().split("\n") if line.strip()] or [f"exit code {p.returncode}"]
        faults = [line for line in lines if not line[0].isspace()
                  and re.search(r"invalid|error|exceed|refus|cannot|too large", line, re.I)]
        why = faults[0] if faults else lines[-1]
        raise RuntimeError(f"{argv[0]}: {why[:200]}")
    seconds, kb = p.stdout.split()
    return float(seconds), int(kb)


def remove(path):
    if os.path.exists(path):
        os.unlink(path)


def peers(src, out):
    # netpbm's is a pipeline, so a shell runs it: its time is the shell's
    # and the whole pipeline's (wait4 counts the children a process waited for).
    netpbm = f"pcxtoppm '{src}' | ppmtopgm | pamscale -reduce 4 | pnmquant 16 | ppmtopcx > '{out}'"
    return [
        ("GraphicsMagick", ["gm", "convert", src, "-scale", "25%", "-colors", "16", out]),
        ("netpbm", ["bash", "-c", "set -o pipefail; " + netpbm]),
        ("ImageMagick", ["convert", src, "-scale", "25%", "-colors", "16", out]),
        ("Pillow", ["/usr/bin/python3", "-c", "import sys; from PIL import Image; "
                    "Image.open(sys.argv[1]).convert('L').reduce(4).quantize(16).save(sys.argv[2])", src, out]),
    ]


def measure(name, args, baseline, with_sets):
    src = make_input(name)
    out = os.path.join(WORK, "out.pcx")
    copy = os.path.join(WORK, "copy.pcx")
    kolvex = os.path.join(BUILD, "kolvex")
    # The output that reading + writing copies: this build's own.
    remove(out)
    once([kolvex, src, out])
    reference_output = os.path.join(WORK, f"{name}-grau.pcx")
    shutil.move(out, reference_output)

    def converter(binary, env=None):
        def run():
            remove(out)
            return once([binary, src, out], env=env)
        return run

    output_bytes = str(os.path.getsize(reference_output))

    def read_write():
        remove(copy)
        return once([os.path.join(BUILD, "read_write"), src, copy, output_bytes])

    programs = [("kolvex", converter(kolvex))]
    if baseline:
        programs.append(("baseline", converter(baseline)))
    for set_name in (args.set.split(",") if args.set else []):
        programs.append((f"kolvex, {set_name} set", converter(with_sets, {"KOLVEX_SET": set_name})))
    programs += [("reading + writing", read_write),
                 ("cat IN > /dev/null", lambda: once(["cat", src]))]
    if args.peers:
        for peer, argv in peers(src, out.replace(".pcx", "-peer.pcx")):
            programs.append((peer, lambda argv=argv: once(argv)))

    times = {p: [] for p, _ in programs}
    peak = {p: 0 for p, _ in programs}
    refused = {}
    ours = ["kolvex", "baseline", "reading + writing", "cat IN > /dev/null"] + [p for p, _ in programs if " set" in p]
    for r in range(args.runs):
        for p, run in programs:
            if p in refused or (r >= 3 and p not in ours and statistics.median(times[p]) > 1.0):
                continue  # a peer that refuses the image, or a slow one: three runs are enough
            try:
                t, kb = run()
            except RuntimeError as e:
                if p in ours:
                    raise
                refused[p] = str(e).replace(WORK + os.sep, "").split(": ", 1)[-1][:100].replace("`", "'")
                continue
            times[p].append(t)
            peak[p] = max(peak[p], kb)
    remove(out)
    remove(copy)
    remove(out.replace(".pcx", "-peer.pcx"))
    remove(reference_output)
    return src, times, peak, refused


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=11)
    ap.add_argument("--images", default=",".join(IMAGES))
    ap.add_argument("--peers", action="store_true", help="also time GraphicsMagick, ImageMagick and Pillow")
    ap.add_argument("--no-peers", action="store_true", help=argparse.SUPPRESS)  # the default now
    ap.add_argument("--baseline", metavar="BINARY", help="another kolvex build to alternate with this one")
    ap.add_argument("--set", metavar="NAME[,NAME...]", help="also the whole job with each coder set named")
    args = ap.parse_args()
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    build()
    with_sets = build_sets() if args.set else None
    if args.peers:
        missing = [p for p in ("gm", "convert", "pcxtoppm") if shutil.which(p) is None]
        if missing:
            sys.exit(f"missing peers: {', '.join(missing)} (apt-get install graphicsmagick imagemagick netpbm)")

    print(f"CPU time (user + system, from wait4), median of {args.runs} alternating runs")
    print()
    print("| image | input MB | program | CPU ms | × reading + writing | × cat | × baseline | peak MB |")
    print("|---|---:|---|---:|---:|---:|---:|---:|")
    for name in args.images.split(","):
        src, times, peak, refused = measure(name, args, baseline, with_sets)
        med = {p: statistics.median(t) for p, t in times.items() if t}
        w, h, _ = IMAGES[name]
        for p in times:
            if p in refused:
                print(f"| {name} {w}×{h} | {os.path.getsize(src) / 1e6:.1f} | {p} | refused: {refused[p]} | | | | |")
                continue
            ratio = lambda other: f"{med[p] / med[other]:.2f}" if med[other] > 0 else "–"
            vs_base = ratio("baseline") if baseline and (p in ("kolvex", "baseline") or " set" in p) else ""
            print(f"| {name} {w}×{h} | {os.path.getsize(src) / 1e6:.1f} | {p} | {med[p] * 1000:.1f} "
                  f"| {ratio('reading + writing')} | {ratio('cat IN > /dev/null')} "
                  f"| {vs_base} | {peak[p] / 1024:.1f} |", flush=True)


if __name__ == "__main__":
    main()
