#!/usr/bin/env python3
"""The page in a real, headless Chromium: served from 127.0.0.1 by a server
this test starts and stops, and opened from file://. Every download is
compared with what the command line writes for the same file and switch.

    browser_test.py PAGE.html KOLVEX FIXTURE [SCREENSHOT.png]
"""
import base64
import functools
import http.server
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.common.by import By

page, kolvex, fixture = (os.path.abspath(p) for p in sys.argv[1:4])
screenshot = os.path.abspath(sys.argv[4]) if len(sys.argv) > 4 else None
root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sample = os.path.join(root, "examples", "sample.pcx")
work = tempfile.mkdtemp(prefix="kolvex-browser-")
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def cli(path, *switch):
    out = os.path.join(work, "cli.pcx")
    if os.path.exists(out):
        os.remove(out)
    subprocess.run([kolvex, path, out, *switch], stdout=subprocess.DEVNULL, check=False)
    with open(out, "rb") as f:
        return f.read()


def make(name, *args):
    path = os.path.join(work, name)
    subprocess.run([fixture, *args, path], stdout=subprocess.DEVNULL, check=True)
    return path


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve():
    shutil.copy(page, os.path.join(work, "kolvex.html"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=work))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser():
    options = webdriver.ChromeOptions()
    for a in ("--headless=new", "--no-sandbox", "--window-size=1200,900", "--disable-gpu"):
        options.add_argument(a)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(options=options)


def state(d):
    body = d.find_element(By.TAG_NAME, "body")
    return body.get_attribute("data-state"), body.get_attribute("data-exit")


def wait_end(d, seconds=120):
    end = time.time() + seconds
    while time.time() < end:
        s = state(d)
        if s[0] in ("done", "failed"):
            return s
        time.sleep(0.05)
    return state(d)


def choose(d, path):
    d.find_element(By.ID, "file").send_keys(path)


def same_picture(png, pcx):
    """Whether Pillow sees the same greys in both files."""
    from PIL import Image
    a = Image.open(io.BytesIO(png)).convert("L")
    b = Image.open(io.BytesIO(pcx)).convert("L")
    return a.size == b.size and a.tobytes() == b.tobytes()


def watch_states(d):
    """From now on window.states lists every state the page passes through."""
    d.execute_script("window.states = []; if (!window.watching) { window.watching = new MutationObserver("
                     "() => window.states.push(document.body.dataset.state));"
                     "window.watching.observe(document.body, {attributes: true, attributeFilter: ['data-state']}); }")


def download(d, which):
    """The bytes behind a download link, fetched from its blob: URL."""
    data = d.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        f"fetch(document.getElementById('download-{which}').href).then(r => r.arrayBuffer()).then(b => {{"
        "  let s = ''; const u = new Uint8Array(b);"
        "  for (let i = 0; i < u.length; i += 32768) s += String.fromCharCode.apply(null, u.subarray(i, i + 32768));"
        "  done(btoa(s)); });")
    return base64.b64decode(data)


def session(d, url, where):
    d.get(url)
    d.execute_script("console.error('canary')")
    canary = [e for e in d.get_log("browser") if "canary" in e["message"]]
    check(len(canary) == 1, f"{where}: the browser's log is read")

    choose(d, sample)
    check(wait_end(d) == ("done", "0"), f"{where}: the sample converts")
    check(download(d, "pcx") == cli(sample), f"{where}: the PCX download is what the command line writes")
    link = d.find_element(By.ID, "download-pcx")
    check(link.get_attribute("download") == "sample-grau.pcx", f"{where}: the download is named sample-grau.pcx")
    messages = d.find_element(By.ID, "messages").text
    check(messages.endswith("Graustufenbild   : SAMPLE-GRAU.PCX\n100% konvertiert\nFertig.")
          or messages.endswith("SAMPLE-GRAU.PCX\n100% konvertiert\nFertig."), f"{where}: the console panel shows the tool's words")

    # Every state the page passes through, however fast it passes.
    watch_states(d)
    d.execute_script("const s = document.getElementById('brightness'); s.value = 16;"
                     "s.dispatchEvent(new Event('input'));")
    check(wait_end(d) == ("done", "0"), f"{where}: moving the slider converts again")
    check(d.execute_script("return window.states")[:2] == ["converting", "done"], f"{where}: ...converting, then done")
    check(download(d, "pcx") == cli(sample, "/H:16"), f"{where}: the slider at +16 is /H:16")
    check("Bild wird um 16 Grad heller" in d.find_element(By.ID, "messages").text, f"{where}: with its message")
    check(same_picture(download(d, "png"), download(d, "pcx")), f"{where}: the PNG shows the PCX's greys, pixel for pixel")
    d.execute_script("const s = document.getElementById('brightness'); s.value = 0;"
                     "s.dispatchEvent(new Event('input'));")
    wait_end(d)

    text = os.path.join(work, "notes.txt")
    with open(text, "w") as f:
        f.write("not an image\n")
    choose(d, text)
    check(wait_end(d) == ("failed", "2"), f"{where}: a file that is no PCX image fails with exit 2")
    check("Nur monochrome PCX Bilder können konvertiert werden" in d.find_element(By.ID, "messages").text,
          f"{where}: ...and says why")

    cut = os.path.join(work, "cut.pcx")
    with open(sample, "rb") as f, open(cut, "wb") as g:
        g.write(f.read()[:-999])
    choose(d, cut)
    check(wait_end(d) == ("done", "5"), f"{where}: a cut file converts every row, exit 5")
    check(download(d, "pcx") == cli(cut), f"{where}: ...the same bytes as the command line")

    resources = d.execute_script("return performance.getEntriesByType('resource').map(e => e.name)")
    page_url = d.current_url
    check(all(r.startswith("blob:") or r == page_url for r in resources),
          f"{where}: no request but the page's own ({len(resources)} resources)")
    errors = [e for e in d.get_log("browser") if e["level"] == "SEVERE"]
    check(not errors, f"{where}: nothing in the browser's log: {errors}")


def main():
    large = make("large.pcx", "--picture", "grain", "--dither", "diffusion", "16384", "16384")
    wide = make("wide.pcx", "--picture", "rings", "--dither", "ordered", "65536", "8")
    server = serve()
    d = browser()
    try:
        session(d, f"http://127.0.0.1:{server.server_address[1]}/kolvex.html", "http")
        session(d, "file://" + page, "file")

        watch_states(d)
        choose(d, large)
        while state(d)[0] != "converting":
            time.sleep(0.01)
        choose(d, sample)
        check(wait_end(d) == ("done", "0") and download(d, "pcx") == cli(sample),
              "a second file chosen during a long conversion wins")
        check(d.execute_script("return window.states") == ["converting", "converting", "done"],
              f"...and the first never ends: {d.execute_script('return window.states')}")

        choose(d, wide)
        check(wait_end(d) == ("done", "0"), "a 65,536 x 8 image converts")
        check(download(d, "pcx") == cli(wide), "...to the command line's bytes")
        png = download(d, "png")
        check(png[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", png[16:24]) == (16384, 2),
              "...and a PNG of 16,384 x 2")

        choose(d, sample)
        wait_end(d)
        if screenshot:
            d.save_screenshot(screenshot)
            print(f"screenshot: {screenshot}")
        errors = [e for e in d.get_log("browser") if e["level"] == "SEVERE"]
        check(not errors, f"nothing in the browser's log at the end: {errors}")
    finally:
        d.quit()
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{sum(1 for _ in failures)} failed" if failures else "browser test: passed")
    return 1 if failures else 0


sys.exit(main())
