#!/usr/bin/env python3
"""Times one whole conversion of bytes in memory by the browser page's module,
in Node and in a worker in headless Chromium, against the native word-wise
set, and prints the medians (milliseconds) and the ratios. A benchmark that
prints figures; nothing here fails on a time.

    bench/web_speed.py [--runs 5] [--input bench/work/grain-16384x16384.pcx]

Needs build-web/kolvex.wasm (scripts/web.sh) and build-bench/ (bench/run.py,
or cmake -DKOLVEX_BENCH=ON).
"""
import argparse
import base64
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

TIMER = r"""
let k;
async function load(wasm) {
  const { instance } = await WebAssembly.instantiate(wasm, { env: { kolvex_progress: () => {} } });
  k = instance.exports;
  k._initialize();
}
function time(input, runs) {
  const name = k.kolvex_alloc(8);
  new Uint8Array(k.memory.buffer, name, 8).set([105, 110, 46, 112, 99, 120, 0, 0]);
  const p = k.kolvex_alloc(input.length);
  new Uint8Array(k.memory.buffer, p, input.length).set(input);
  const ms = [];
  for (let i = 0; i < runs; i++) {
    const t = performance.now();
    if (k.kolvex_convert(p, input.length, name, name, 0) !== 0) throw new Error('not converted');
    ms.push(performance.now() - t);
  }
  ms.sort((a, b) => a - b);
  return ms[Math.floor(ms.length / 2)];
}
"""


def node(wasm, data, runs):
    script = TIMER + f"""
const fs = require('fs');
load(fs.readFileSync({json.dumps(wasm)})).then(() =>
  console.log(time(new Uint8Array(fs.readFileSync({json.dumps(data)})), {runs})));
"""
    return float(subprocess.run(["node", "-e", script], check=True, capture_output=True, text=True).stdout)


def chromium(wasm, data, runs):
    from selenium import webdriver
    options = webdriver.ChromeOptions()
    for a in ("--headless=new", "--no-sandbox"):
        options.add_argument(a)
    d = webdriver.Chrome(options=options)
    try:
        d.get("about:blank")
        worker = TIMER + f"onmessage = async (e) => {{ await load(e.data.wasm); postMessage(time(new Uint8Array(e.data.input), {runs})); }};"
        with open(wasm, "rb") as f:
            w = base64.b64encode(f.read()).decode()
        with open(data, "rb") as f:
            i = base64.b64encode(f.read()).decode()
        d.set_script_timeout(600)
        return d.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "const bytes = (s) => Uint8Array.from(atob(s), c => c.charCodeAt(0)).buffer;"
            f"const worker = new Worker(URL.createObjectURL(new Blob([{json.dumps(worker)}])));"
            "worker.onmessage = (e) => done(e.data);"
            f"worker.postMessage({{wasm: bytes('{w}'), input: bytes('{i}')}});")
    finally:
        d.quit()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--input", default=os.path.join(ROOT, "bench", "work", "grain-16384x16384.pcx"))
    a = ap.parse_args()
    wasm = os.path.join(ROOT, "build-web", "kolvex.wasm")
    native = float(subprocess.run([os.path.join(ROOT, "build-bench", "kolvex_convert_memory"), a.input, str(a.runs)],
                                  check=True, capture_output=True, text=True).stdout)
    in_node = node(wasm, a.input, a.runs)
    in_chromium = chromium(wasm, a.input, a.runs)
    print(f"input {os.path.basename(a.input)}, {os.path.getsize(a.input) / 1e6:.1f} MB, median of {a.runs}")
    print(f"| where | ms | x native |\n|---|---:|---:|")
    for name, ms in (("native, word set", native), ("Node", in_node), ("Chromium worker", in_chromium)):
        print(f"| {name} | {ms:.1f} | {ms / native:.2f} |")


if __name__ == "__main__":
    sys.exit(main())
