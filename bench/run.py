#!/usr/bin/env python3
"""Times Kolvex against `cat` of the same file, the decode-only floor and the
programs a user would pick instead, on large error-diffusion-dithered
inputs, and prints a Markdown table: median wall time, ratio to Kolvex and
to `cat`, peak resident memory.

    bench/run.py [--runs N] [--sizes 4096x4096,16384x16384,4096x65532] [--no-peers]
                 [--baseline BINARY]

--baseline runs a second build of Kolvex (an older one, say) in the same
alternation, so that the two can be compared within one run.

Builds what it needs into build-bench/ and keeps its inputs in bench/work/.
Programs run in alternation, N times each (fewer for a peer that needs more
than a second a run).
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build-bench")
WORK = os.path.join(ROOT, "bench", "work")


def sh(cmd, **kw):
    return subprocess.run(cmd, shell=isinstance(cmd, str), check=True, **kw)


def build():
    sh(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release", "-DKOLVEX_TESTS=OFF",
        "-DKOLVEX_BENCH=ON"], stdout=subprocess.DEVNULL)
    sh(["cmake", "--build", BUILD, "-j", str(os.cpu_count() or 2)], stdout=subprocess.DEVNULL)
    sh(["g++", "-O2", "-o", os.path.join(BUILD, "decode_floor"), os.path.join(ROOT, "bench", "decode_floor.cpp")])


def make_input(w, h):
    os.makedirs(WORK, exist_ok=True)
    path = os.path.join(WORK, f"grain-{w}x{h}.pcx")
    if not os.path.exists(path):
        sh([os.path.join(BUILD, "kolvex_fixture"), "--picture", "grain", "--dither", "diffusion",
            str(w), str(h), path])
    return path


def programs(src, out, peers, baseline):
    # Every program writes its own file: Kolvex does not replace a PCX image
    # that another program wrote.
    def to(name):
        return out.replace(".pcx", f"-{name}.pcx")
    kolvex = os.path.join(BUILD, "kolvex")
    progs = [("kolvex", [kolvex, src, to("kolvex")])]
    if baseline:
        progs.append(("kolvex baseline", [baseline, src, to("baseline")]))
    progs += [("decode-only floor", [os.path.join(BUILD, "decode_floor"), src]),
              ("cat > /dev/null", f"cat '{src}' > /dev/null")]
    if peers:
        progs += [
            ("GraphicsMagick", ["gm", "convert", src, "-scale", "25%", "-colors", "16", to("gm")]),
            # A pipeline needs a shell; its peak is the largest of its processes.
            ("netpbm", f"pcxtoppm {src} | ppmtopgm | pamscale -reduce 4 | pnmquant 16 | ppmtopcx > {to('netpbm')}"),
            ("ImageMagick", ["convert", src, "-scale", "25%", "-colors", "16", to("im")]),
            ("Pillow", ["/usr/bin/python3", "-c", "import sys; from PIL import Image; "
                        "Image.open(sys.argv[1]).convert('L').reduce(4).quantize(16).save(sys.argv[2])", src, to("pillow")]),
        ]
    return progs


def once(cmd):
    """Wall seconds, peak KB, and the error text if it failed."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as t:
        start = time.perf_counter()
        argv = cmd if isinstance(cmd, list) else ["bash", "-c", "set -o pipefail; " + cmd]
        p = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", t.name] + argv,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        wall = time.perf_counter() - start
        lines = [l for l in t.read().split("\n") if l.strip().isdigit()]
        peak = int(lines[-1]) if lines else 0
    err = None
    if p.returncode != 0:
        msg = [l for l in p.stderr.strip().split("\n") if l.strip()]
        # The first line that names a fault; in a pipeline the later stages
        # only complain about the empty input they got.
        # (Indented lines are a traceback's quoted source.)
        faults = [l for l in msg if not l[0].isspace()
                  and re.search(r"invalid|error|exceed|refus|cannot|too large", l, re.I)]
        err = (faults[0] if faults else msg[-1] if msg else f"exit code {p.returncode}")[:110]
    return wall, peak, err


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--sizes", default="4096x4096,16384x16384,4096x65532")
    ap.add_argument("--no-peers", action="store_true")
    ap.add_argument("--baseline", metavar="BINARY", help="another kolvex build to alternate with this one")
    args = ap.parse_args()
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    build()
    peers = not args.no_peers
    missing = [p for p in ("gm", "pcxtoppm", "convert") if peers and shutil.which(p) is None]
    if missing:
        sys.exit(f"missing peers: {', '.join(missing)} (apt-get install graphicsmagick netpbm imagemagick)")

    rows = []
    for size in args.sizes.split(","):
        w, h = (int(v) for v in size.split("x"))
        src = make_input(w, h)
        out = os.path.join(WORK, "out.pcx")
        progs = programs(src, out, peers, baseline)
        times = {name: [] for name, _ in progs}
        peak = {name: 0 for name, _ in progs}
        errors = {}
        for r in range(args.runs):
            for name, cmd in progs:
                if name in errors:
                    continue
                if r >= 3 and times[name] and statistics.median(times[name]) > 1.0:
                    continue  # slow peers: three runs are enough
                wall, kb, err = once(cmd)
                if err:
                    errors[name] = err
                    continue
                times[name].append(wall)
                peak[name] = max(peak[name], kb)
        base = statistics.median(times["kolvex"])
        cat = statistics.median(times["cat > /dev/null"])
        for name, _ in progs:
            if name in errors:
                rows.append((size, os.path.getsize(src), name, "refused", "", "", "", errors[name]))
                continue
            med = statistics.median(times[name])
            rows.append((size, os.path.getsize(src), name, f"{med:.4f}", f"{med / base:.2f}", f"{med / cat:.1f}",
                         f"{peak[name] / 1024:.1f}", f"{len(times[name])} runs"))

    print("| image | input MB | program | median s | × Kolvex's time | × cat | peak MB | note |")
    print("|---|---:|---|---:|---:|---:|---:|---|")
    for size, nbytes, name, med, ratio, to_cat, mb, note in rows:
        print(f"| {size} | {nbytes / 1e6:.1f} | {name} | {med} | {ratio} | {to_cat} | {mb} | {note} |")


if __name__ == "__main__":
    main()
