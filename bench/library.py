#!/usr/bin/env python3
"""What the library spares: a process start per file. Prints, as a Markdown
table (wall-clock medians of --runs runs; the machine's other load shows):
  - one small file through the command line, against /bin/true;
  - N small scans (default 1,000) converted by one Python process through
    kolvex.convert in memory, on one thread and on a pool of 15, and by one
    Node process through the npm package's convert (its SIMD128 module),
    against `xargs -P1 kolvex` and `xargs -P15 kolvex` over the same files;
  - the bench's big images (bench/run.py makes them) converted in memory by
    the Python module and by the npm package, against the command line's
    whole job on the file.

    bench/library.py [--runs N] [--files N]

Run it with the Python that has the module (scripts/python.sh makes
build-python/venv): build-python/venv/bin/python bench/library.py; the
Node rows need the package installed by scripts/npm.sh (build-npm/try/).
"""
import argparse
import concurrent.futures
import os
import statistics
import subprocess
import sys
import tempfile
import time

import kolvex

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST = os.path.join(ROOT, "build-test", "kolvex")
FIXTURE = os.path.join(ROOT, "build-test", "kolvex_fixture")
WORK = os.path.join(ROOT, "bench", "work")
NPM = os.path.join(ROOT, "build-npm", "try")

# Medians (seconds) of converting the files named in argv[2:] in memory,
# each pass over all of them, argv[1] passes: read first, timed in Node.
NODE_TIMER = """
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
const [runs, ...names] = process.argv.slice(1);
const k = await import(pathToFileURL(createRequire(process.env.NPM + '/package.json').resolve('kolvex')));
const blobs = names.map((n) => readFileSync(n));
await k.convert(blobs[0]);
const times = [];
for (let i = 0; i < Number(runs); i++) {
  const t = performance.now();
  for (const b of blobs) await k.convert(b);
  times.push((performance.now() - t) / 1000);
}
times.sort((a, b) => a - b);
console.log(times[Math.floor(times.length / 2)]);
"""


def in_node(runs, names):
    """The median seconds of one Node process converting the files, or None without the package."""
    if not os.path.isdir(os.path.join(NPM, "node_modules", "kolvex")):
        return None
    r = subprocess.run(["node", "--input-type=module", "-e", NODE_TIMER, str(runs), *names], check=True,
                       capture_output=True, text=True, env={**os.environ, "NPM": NPM})
    return float(r.stdout)


def timed(fn, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--files", type=int, default=1000)
    args = ap.parse_args()
    for tool in (HOST, FIXTURE):
        if not os.path.exists(tool):
            sys.exit(f"{tool} is missing: run scripts/test.sh (or build build-test/) first")
    rows = []
    with tempfile.TemporaryDirectory() as d:
        small = os.path.join(d, "small.pcx")
        subprocess.run([FIXTURE, "--picture", "grain", "--dither", "diffusion", "256", "256", small], check=True)
        data = open(small, "rb").read()
        out = os.path.join(d, "out.pcx")
        one = timed(lambda: subprocess.run([HOST, small, out], stdout=subprocess.DEVNULL, check=True), args.runs * 20)
        true = timed(lambda: subprocess.run(["/bin/true"], check=True), args.runs * 20)
        rows.append(("one 256² file, command line", one, one / true, "× /bin/true"))
        names = []
        for i in range(args.files):
            names.append(os.path.join(d, f"s{i:04d}.pcx"))
            with open(names[-1], "wb") as f:
                f.write(data)
        listing = os.path.join(d, "list")
        with open(listing, "w") as f:
            f.write("\n".join(names) + "\n")

        def xargs(jobs):
            return lambda: subprocess.run(["sh", "-c", f"xargs -P{jobs} -I{{}} '{HOST}' {{}} {{}}.grey > /dev/null"],
                                          stdin=open(listing), check=True)

        blobs = [open(n, "rb").read() for n in names]
        serial = timed(lambda: [kolvex.convert(b) for b in blobs], args.runs)
        with concurrent.futures.ThreadPoolExecutor(15) as pool:
            pooled = timed(lambda: list(pool.map(kolvex.convert, blobs)), args.runs)
        p1, p15 = timed(xargs(1), args.runs), timed(xargs(15), args.runs)
        rows += [(f"{args.files} files, xargs -P1 kolvex", p1, 1.0, "× xargs -P1"),
                 (f"{args.files} files, Python, one thread", serial, serial / p1, "× xargs -P1"),
                 (f"{args.files} files, xargs -P15 kolvex", p15, 1.0, "× xargs -P15"),
                 (f"{args.files} files, Python, a pool of 15 threads", pooled, pooled / p15, "× xargs -P15")]
        node = in_node(args.runs, names)
        if node is not None:
            rows.insert(3, (f"{args.files} files, Node, one process", node, node / p1, "× xargs -P1"))
    for name in sorted(os.listdir(WORK)) if os.path.isdir(WORK) else []:
        if not name.endswith(".pcx") or "grau" in name or name.startswith("out"):
            continue
        path = os.path.join(WORK, name)
        data = open(path, "rb").read()
        memory = timed(lambda: kolvex.convert(data), args.runs)
        with tempfile.TemporaryDirectory() as d:
            whole = timed(lambda: subprocess.run([HOST, path, os.path.join(d, "o.pcx")], stdout=subprocess.DEVNULL,
                                                 check=True), args.runs)
        rows.append((f"{name[:-4]}: Python in memory", memory, memory / whole, "× the command line's whole job"))
        node = in_node(args.runs, [path])
        if node is not None:
            rows.append((f"{name[:-4]}: Node in memory", node, node / whole, "× the command line's whole job"))
    print(f"Wall-clock medians of {args.runs} runs\n")
    print("| what | seconds | ratio | against |")
    print("|---|---:|---:|---|")
    for what, seconds, ratio, against in rows:
        print(f"| {what} | {seconds:.4f} | {ratio:.2f} | {against} |")


if __name__ == "__main__":
    main()
