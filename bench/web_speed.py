#!/usr/bin/env python3
"""Times the browser page and its two modules on the 16384 x 16384 grain
image and on a 2 KB file whose header claims 65535 x 65535, and prints, for
each: one whole conversion of bytes in memory (the native word-wise set;
the plain module and the SIMD128 one, each in Node and in a worker in
headless Chromium), the page's time from the file
field's `change` to `done` (pictures drawn, links final), one slider step
(from its `input` event to the next frame with the new switch named), and
the peak of the summed PSS of Chromium's processes over 20 slider steps.
Medians of --runs. A benchmark that prints figures; nothing here fails on
a time.

    bench/web_speed.py [--runs 5] [--input FILE.pcx ...]

Needs build-web/kolvex.wasm and build-web-simd/kolvex-simd.wasm
(scripts/web.sh) and build-bench/ (bench/run.py, or cmake -DKOLVEX_BENCH=ON);
for WebKitGTK an X display (xvfb-run -a bench/web_speed.py) and
webkit2gtk-driver, for Firefox firefox-esr and python3-websocket (web.sh
installs them). It also prints the module each of those engines takes, its
conversion there and the page's change to done.
"""
import argparse
import base64
import json
import math
import os
import pathlib
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

TIMER = r"""
let k;
async function load(wasm) {
  const { instance } = await WebAssembly.instantiate(wasm, { env: { kolvex_progress: () => {}, kolvex_read: () => 0 } });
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
    const code = k.kolvex_run(p, input.length, name, name, 0);
    if (code !== 0 && code !== 5) throw new Error('not converted');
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


def chromium_pss(driver_pid):
    """The summed PSS (KB) of every process below chromedriver."""
    children = {}
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open(f"/proc/{pid}/stat") as f:
                    children.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(pid))
            except OSError:
                pass
    total, todo = 0, list(children.get(driver_pid, []))
    while todo:
        pid = todo.pop()
        todo += children.get(pid, [])
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                total += next(int(line.split()[1]) for line in f if line.startswith("Pss:"))
        except (OSError, StopIteration):
            pass
    return total


def page(path, runs):
    """Medians of change to done and of one slider step (ms), and the peak PSS (MB)."""
    import statistics
    import time
    from selenium import webdriver
    from selenium.webdriver.common.by import By
    options = webdriver.ChromeOptions()
    for a in ("--headless=new", "--no-sandbox", "--window-size=1366,768"):
        options.add_argument(a)
    d = webdriver.Chrome(options=options)
    try:
        d.get(pathlib.Path(ROOT, "build-web", "kolvex.html").as_uri())
        d.execute_script(
            "window.marks = {}; document.getElementById('file').addEventListener('change', () => {"
            "  window.marks = {change: performance.now()}; }, true);"
            "new MutationObserver(() => { const s = document.body.dataset.state;"
            "  if ((s === 'done' || s === 'warning' || s === 'failed') && !window.marks.done)"
            "    requestAnimationFrame(() => { window.marks.done = performance.now(); }); })"
            ".observe(document.body, {attributes: true, attributeFilter: ['data-state']});")
        whole, steps, peak = [], [], 0
        for _ in range(runs):
            d.find_element(By.ID, "file").send_keys(path)
            while not d.execute_script("return window.marks.done"):
                time.sleep(0.02)
            m = d.execute_script("return window.marks")
            whole.append(m["done"] - m["change"])
        driver_pid = d.service.process.pid
        for i in range(20):
            v = (i % 10 + 1) * (1 if i < 10 else -1)
            ms = d.execute_async_script(
                "const done = arguments[arguments.length - 1]; const s = document.getElementById('brightness');"
                "const t = performance.now(); s.value = arguments[0]; s.dispatchEvent(new Event('input'));"
                "requestAnimationFrame(() => done(document.body.dataset.switch ? performance.now() - t : -1));", v)
            steps.append(ms)
            peak = max(peak, chromium_pss(driver_pid))
        return statistics.median(whole), statistics.median(steps), peak / 1024
    finally:
        d.quit()


WINDOWS = {"desktop": (1366, 768, 1, False), "phone": (390, 844, 3, True)}


def driven(window):
    """Headless Chromium in the window's size; the phone's is Chromium's
    mobile emulation, which limits neither memory nor CPU: its figures are a
    proxy for a phone's."""
    from selenium import webdriver
    width, height, dpr, mobile = WINDOWS[window]
    options = webdriver.ChromeOptions()
    for a in ("--headless=new", "--no-sandbox", f"--window-size={width},{height}"):
        options.add_argument(a)
    d = webdriver.Chrome(options=options)
    d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                      {"width": width, "height": height, "deviceScaleFactor": dpr, "mobile": mobile})
    if mobile:
        d.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True})
    return d


def collected_pss(d):
    """Chromium's summed PSS in MB, garbage collected first."""
    import time
    d.execute_cdp_cmd("HeapProfiler.enable", {})
    d.execute_cdp_cmd("HeapProfiler.collectGarbage", {})
    time.sleep(0.5)
    return chromium_pss(d.service.process.pid) / 1024


def press(d, key):
    """A trusted key press (CDP), down and up."""
    code = {"ArrowLeft": 37, "ArrowUp": 38, "ArrowRight": 39, "ArrowDown": 40}[key]
    for kind in ("keyDown", "keyUp"):
        d.execute_cdp_cmd("Input.dispatchKeyEvent", {"type": kind, "key": key, "code": key, "windowsVirtualKeyCode": code})


def until(d, script, seconds=600, sample=None):
    import time
    end = time.time() + seconds
    while time.time() < end and not d.execute_script(script):
        if sample:
            sample()
        time.sleep(0.1)


def viewer_figures(window, large, small, runs):
    """Memory of a batch of twenty small scans and of one large scan at
    100 % panned across (summed PSS above the idle page, peak and after),
    and the slider on the large scan at 100 % driven by trusted key presses
    and a trusted drag (CDP: the mouse, or a finger on the phone): the
    page's marks from the input event to the picture drawn, the time to the
    next frame, and long tasks during the steps; then the large result's PNG
    (time to its download, its size, the memory's peak above the page's)."""
    import shutil
    import statistics
    import tempfile
    from selenium.webdriver.common.by import By
    d = driven(window)
    folder = tempfile.mkdtemp()
    try:
        d.get(pathlib.Path(ROOT, "build-web", "kolvex.html").as_uri())
        idle = collected_pss(d)
        names = []
        for i in range(20):
            names.append(os.path.join(folder, f"scan-{i:02d}.pcx"))
            shutil.copy(small, names[-1])
        peak = [0.0]
        sample = lambda: peak.__setitem__(0, max(peak[0], chromium_pss(d.service.process.pid) / 1024))
        d.find_element(By.ID, "file").send_keys("\n".join(names))
        until(d, "return [...document.querySelectorAll('#files li')].every(li => li.dataset.state === 'done')",
              sample=sample)
        batch_after = collected_pss(d)
        batch_peak = max(peak[0], batch_after)
        d.execute_script("document.getElementById('clear').click()")
        d.find_element(By.ID, "file").send_keys(large)
        until(d, "return document.body.dataset.state === 'done'")
        d.execute_script("const z = document.getElementById('zoom'); z.value = '1';"
                         "z.dispatchEvent(new Event('change'));")
        until(d, "return document.querySelector('.pictures').classList.contains('zoomed')")
        peak = [0.0]
        canvas = d.find_element(By.ID, "input-preview")
        for _ in range(60):  # panned across: a key press moves an eighth of the view
            d.execute_script("arguments[0].focus()", canvas)
            for key in ("ArrowRight", "ArrowDown"):
                press(d, key)
            sample()
        large_peak = max(peak[0], collected_pss(d))
        # The slider, by trusted key presses on it.
        d.execute_script(
            "window.frames = []; window.longTasks = 0; performance.clearMarks();"
            "new PerformanceObserver(l => { window.longTasks += l.getEntries().length; }).observe({type: 'longtask'});"
            "document.getElementById('brightness').addEventListener('input', () => { const t = performance.now();"
            "  requestAnimationFrame(() => window.frames.push(performance.now() - t)); });"
            "document.getElementById('brightness').focus();")
        for i in range(max(20, runs)):
            press(d, "ArrowRight" if i % 20 < 10 else "ArrowLeft")
        until(d, f"return window.frames.length >= {max(20, runs)}", seconds=60)
        spans = d.execute_script(
            "const s = performance.getEntriesByName('kolvex-switch-start');"
            "const e = performance.getEntriesByName('kolvex-switch-drawn');"
            "return s.map((m, i) => e[i].startTime - m.startTime);")
        frames = d.execute_script("return window.frames")
        long_tasks = d.execute_script("return window.longTasks")
        # The slider dragged across and back by a trusted pointer: the
        # mouse on the desktop, a finger on the phone.
        d.execute_script("window.frames = []; window.longTasks = 0;")
        box = d.execute_script("const r = document.getElementById('brightness').getBoundingClientRect();"
                               "return [r.left, r.width, r.top + r.height / 2];")
        left, width, y = box
        xs = [left + width * (0.5 + 0.4 * math.sin(math.pi * i / 20)) for i in range(41)]
        mobile = WINDOWS[window][3]
        for i, x in enumerate(xs):
            kind = "Pressed" if i == 0 else "Released" if i == len(xs) - 1 else "Moved"
            if mobile:
                touch = {"Pressed": "touchStart", "Moved": "touchMove", "Released": "touchEnd"}[kind]
                d.execute_cdp_cmd("Input.dispatchTouchEvent", {
                    "type": touch, "touchPoints": [] if kind == "Released" else [{"x": x, "y": y}]})
            else:
                d.execute_cdp_cmd("Input.dispatchMouseEvent", {
                    "type": "mouse" + kind, "x": x, "y": y, "button": "left", "buttons": 0 if kind == "Released" else 1,
                    "clickCount": 1})
        import time
        time.sleep(0.5)
        drag_frames = d.execute_script("return window.frames")
        drag_long_tasks = d.execute_script("return window.longTasks")
        # The PNG of the large result: from the click to the download, and
        # the summed PSS's peak above what the page held before the click.
        d.execute_cdp_cmd("Browser.setDownloadBehavior", {"behavior": "allow", "downloadPath": folder})
        before_png = collected_pss(d)
        peak = [0.0]
        started = time.time()
        d.execute_script("document.getElementById('download-png').click()")
        until(d, "const b = document.getElementById('download-png');"
                 "return b.dataset.url && b.textContent === b.dataset.words", sample=sample)
        png_seconds = time.time() - started
        png_size = d.execute_script(
            "return fetch(document.getElementById('download-png').dataset.url).then(r => r.blob()).then(b => b.size)")
        return {"idle": idle, "batch peak": batch_peak - idle, "batch after": batch_after - idle,
                "large peak": large_peak - idle, "marks": statistics.median(spans),
                "frame": statistics.median(frames), "long tasks": long_tasks,
                "drag frame": statistics.median(drag_frames) if drag_frames else float("nan"),
                "drag steps": len(drag_frames), "drag long tasks": drag_long_tasks,
                "png s": png_seconds, "png MB": png_size / 1e6, "png peak": peak[0] - before_png}
    finally:
        d.quit()
        shutil.rmtree(folder, ignore_errors=True)


def serve(folder):
    """A static server for the other engines' timing, which fetch the module
    and the input from it (from a page of its own origin, the folder's listing)."""
    import functools
    import http.server
    import threading

    class Handler(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=folder))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def other_engine(name, data, runs):
    """WebKitGTK (under the X display the caller gives: run the benchmark
    under xvfb-run) or Firefox ESR: the module the page takes there, its
    conversion in a worker (median ms), and the page's change to done."""
    import statistics
    import tempfile
    import time
    sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
    import engines
    from selenium.webdriver.common.by import By
    folder = tempfile.mkdtemp()
    server = serve(ROOT)
    d = engines.webkit(folder) if name == "webkit" else engines.Bidi(folder)
    try:
        d.get(pathlib.Path(ROOT, "build-web", "kolvex.html").as_uri())
        module = d.execute_script("return document.documentElement.dataset.module")
        wasm = "build-web-simd/kolvex-simd.wasm" if module == "simd" else "build-web/kolvex.wasm"
        base = f"http://127.0.0.1:{server.server_address[1]}/"
        d.get(base + "bench/")  # a page of the server's own origin, without the page's CSP
        worker = TIMER + ("onmessage = async (e) => { try { const [w, i] = await Promise.all([e.data.wasm, e.data.input]"
                          ".map(u => fetch(u).then(r => r.arrayBuffer())));"
                          f" await load(w); postMessage(time(new Uint8Array(i), {runs})); }}"
                          " catch (x) { postMessage(String(x)); } };")
        if hasattr(d, "set_script_timeout"):
            d.set_script_timeout(600)
        converted = d.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "const worker = new Worker(URL.createObjectURL(new Blob([arguments[0]])));"
            "worker.onmessage = (e) => done(e.data); worker.onerror = (e) => done(-1);"
            "worker.postMessage({wasm: arguments[1], input: arguments[2]});",
            worker, base + wasm, base + os.path.relpath(data, ROOT))
        d.get(pathlib.Path(ROOT, "build-web", "kolvex.html").as_uri())
        wholes = []
        for _ in range(runs):
            d.execute_script(
                "window.marks = {}; document.getElementById('file').addEventListener('change', () => {"
                "  window.marks = {change: performance.now()}; }, true);"
                "if (!window.watching) { window.watching = new MutationObserver(() => {"
                "  const s = document.body.dataset.state;"
                "  if ((s === 'done' || s === 'warning' || s === 'failed') && window.marks.change && !window.marks.done)"
                "    requestAnimationFrame(() => { window.marks.done = performance.now(); }); });"
                "  window.watching.observe(document.body, {attributes: true, attributeFilter: ['data-state']}); }")
            d.find_element(By.ID, "file").send_keys(data)
            end = time.time() + 600
            while time.time() < end and not d.execute_script("return window.marks.done"):
                time.sleep(0.05)
            m = d.execute_script("return window.marks")
            wholes.append(m["done"] - m["change"])
        if not isinstance(converted, (int, float)):
            raise RuntimeError(f"the module in a worker: {converted}")
        return module, converted, statistics.median(wholes)
    finally:
        d.quit()
        server.shutdown()


def claims_file():
    """128 header bytes claiming 65535 x 65535 (BytesPerLine 8192), then 2,048 zero bytes."""
    import struct
    path = os.path.join(ROOT, "bench", "work", "claims-65535x65535.pcx")
    header = bytearray(128)
    header[0:4] = bytes([10, 5, 1, 1])
    struct.pack_into("<HHHH", header, 4, 0, 0, 65534, 65534)
    header[65] = 1
    struct.pack_into("<H", header, 66, 8192)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(bytes(header) + bytes(2048))
    return path


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--input", nargs="*", default=[os.path.join(ROOT, "bench", "work", "grain-16384x16384.pcx")])
    ap.add_argument("--viewer", action="store_true", help="only the viewer's figures (memory, slider, PNG)")
    a = ap.parse_args()
    if a.viewer:
        return viewer_table(a)
    plain = os.path.join(ROOT, "build-web", "kolvex.wasm")
    simd = os.path.join(ROOT, "build-web-simd", "kolvex-simd.wasm")
    print(f"median of {a.runs}; ms unless said")
    print("| input | MB | native, word set | Node, plain | Node, SIMD | Chromium, plain | Chromium, SIMD | "
          "SIMD in Chromium × native | page: change to done | × worker | one slider step | peak PSS MB, 20 steps |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for data in [os.path.abspath(i) for i in a.input] + [claims_file()]:
        native = float(subprocess.run([os.path.join(ROOT, "build-bench", "kolvex_convert_memory"), data, str(a.runs)],
                                      check=True, capture_output=True, text=True).stdout)
        in_node = [node(wasm, data, a.runs) for wasm in (plain, simd)]
        in_chromium = [chromium(wasm, data, a.runs) for wasm in (plain, simd)]
        whole, step, peak = page(data, a.runs)
        print(f"| {os.path.basename(data)} | {os.path.getsize(data) / 1e6:.3f} | {native:.1f} | {in_node[0]:.1f} | "
              f"{in_node[1]:.1f} | {in_chromium[0]:.1f} | {in_chromium[1]:.1f} | {in_chromium[1] / native:.2f} | "
              f"{whole:.0f} | {whole / in_chromium[1]:.2f} | {step:.1f} | {peak:.0f} |", flush=True)
    # The other engines: the module each takes, its conversion, the page's change to done.
    print()
    print("The other engines (WebKitGTK needs an X display: run under xvfb-run): the module the page takes, "
          "its conversion in a worker, the page's change to done (median ms)")
    print()
    print("| engine | input | module | conversion | change to done |")
    print("|---|---|---|---:|---:|")
    for name in ("webkit", "firefox"):
        for data in [os.path.abspath(i) for i in a.input] + [claims_file()]:
            try:
                module, converted, whole = other_engine(name, data, a.runs)
                print(f"| {name} | {os.path.basename(data)} | {module} | {converted:.1f} | {whole:.0f} |", flush=True)
            except Exception as e:  # noqa: BLE001 (an engine that is not there says so)
                print(f"| {name} | {os.path.basename(data)} | not run: {type(e).__name__}: {str(e)[:80]} | | |")
    viewer_table(a)


def viewer_table(a):
    """The viewer: memory, the slider and the PNG, in both windows."""
    large = os.path.abspath(a.input[0])
    small = os.path.join(ROOT, "bench", "work", "grain-4096x4096.pcx")
    if not os.path.exists(small):
        subprocess.run([os.path.join(ROOT, "build-bench", "kolvex_fixture"), "--picture", "grain", "--dither",
                        "diffusion", "4096", "4096", small], check=True, stdout=subprocess.DEVNULL)
    print()
    print(f"The viewer on {os.path.basename(large)}: summed PSS of Chromium's processes above the idle page "
          "(garbage collected before each reading; the phone is Chromium's mobile emulation, which limits neither "
          "memory nor CPU), and a slider step at 100 % by trusted key presses (median ms)")
    print()
    print("| window | idle MB | 20 × 4096², peak | 20 × 4096², after | large at 100 % panned, peak | "
          "step: start to drawn mark | step: input to next frame | long tasks in 20 steps | "
          "drag: input to next frame (steps) | long tasks in the drag | PNG: s, MB, peak MB above |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for window in WINDOWS:
        f = viewer_figures(window, large, small, a.runs)
        print(f"| {window} | {f['idle']:.0f} | {f['batch peak']:.0f} | {f['batch after']:.0f} | {f['large peak']:.0f} "
              f"| {f['marks']:.1f} | {f['frame']:.1f} | {f['long tasks']} | {f['drag frame']:.1f} ({f['drag steps']}) "
              f"| {f['drag long tasks']} | {f['png s']:.1f}, {f['png MB']:.1f}, {f['png peak']:.0f} |", flush=True)


if __name__ == "__main__":
    sys.exit(main())
