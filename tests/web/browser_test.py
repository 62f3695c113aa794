#!/usr/bin/env python3
"""The page in a real, headless Chromium, in a desktop window (1366 x 768)
and a phone's (390 x 844, mobile emulation), served from 127.0.0.1 by a
server this test starts and stops and opened from file://. Every download
is compared with what the command line writes for the same file and
switch; the accessibility tree and axe-core look at every state.

    browser_test.py PAGE.html KOLVEX FIXTURE AXE.min.js [SCREENSHOT-FOLDER]

KOLVEX_ENGINES names the engines (default chromium; scripts/web.sh runs
chromium,webkit,firefox): WebKitGTK's MiniBrowser through its WebDriver on
the X display given, Firefox ESR over WebDriver BiDi; in those the checks
that need nothing of Chromium's own protocol.
"""
import base64
import functools
import http.server
import io
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

from PIL import Image
from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engines import Bidi, webkit  # noqa: E402 (beside this file)

page, kolvex, fixture, axe = (os.path.abspath(p) for p in sys.argv[1:5])
shots = os.path.abspath(sys.argv[5]) if len(sys.argv) > 5 else None
root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sample = os.path.join(root, "examples", "sample.pcx")
work = tempfile.mkdtemp(prefix="kolvex-browser-")
failures = []
WINDOWS = {"desktop": None, "phone": {"deviceMetrics": {"width": 390, "height": 844, "pixelRatio": 3}, "mobile": True}}


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def switch(v):
    return [f"/H:{v}"] if v > 0 else [f"/D:{-v}"] if v < 0 else []


def cli(path, v=0):
    """The bytes and the words of `kolvex PATH STEM-grau.pcx [switch]`."""
    name = os.path.basename(path)
    stem = name[:name.rindex(".")] if 0 < name.rfind(".") < len(name) - 1 else name
    folder = tempfile.mkdtemp(dir=work)
    shutil.copy(path, os.path.join(folder, name))
    out = f"{stem}-grau.pcx"
    r = subprocess.run([kolvex, name, out, *switch(v)], cwd=folder, stdout=subprocess.PIPE, check=False)
    data = open(os.path.join(folder, out), "rb").read() if os.path.exists(os.path.join(folder, out)) else b""
    return data, terminal(r.stdout.decode("cp437"))


def terminal(text):
    """Each line from its last carriage return on, as a terminal leaves it."""
    return "\n".join(line[line.rfind("\r") + 1:] for line in text.strip("\n").split("\n"))


def make(name, *args):
    path = os.path.join(work, name)
    if not os.path.exists(path):
        subprocess.run([fixture, *args, path], stdout=subprocess.DEVNULL, check=True)
    return path


def write(name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve():
    shutil.copy(page, os.path.join(work, "kolvex.html"))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Quiet, directory=work))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def browser(window):
    options = webdriver.ChromeOptions()
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1366,768"):
        options.add_argument(a)
    if WINDOWS[window]:
        options.add_experimental_option("mobileEmulation", WINDOWS[window])
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    # What the page downloads (a PNG made at a click) lands in the test's folder.
    options.add_experimental_option("prefs", {"download.default_directory": work, "download.prompt_for_download": False})
    d = webdriver.Chrome(options=options)
    own(d, window)
    return d


def own(d, window):
    """The window's own viewport, whatever the browser's bars take."""
    metrics = (WINDOWS[window] or {}).get("deviceMetrics", {"width": 1366, "height": 768, "pixelRatio": 1})
    d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                      {"width": metrics["width"], "height": metrics["height"],
                       "deviceScaleFactor": metrics["pixelRatio"], "mobile": WINDOWS[window] is not None})


def body(d, name):
    return d.find_element(By.TAG_NAME, "body").get_attribute(name)


def state(d):
    return body(d, "data-state"), body(d, "data-exit")


def wait_end(d, seconds=120):
    end = time.time() + seconds
    time.sleep(0.05)
    while time.time() < end:
        busy = d.execute_script("return document.getElementById('files').getAttribute('aria-busy')")
        if busy == "false" and state(d)[0] != "converting":
            return state(d)
        time.sleep(0.05)
    return state(d)


def choose(d, *paths):
    d.find_element(By.ID, "file").send_keys("\n".join(paths))


def fetch(d, href):
    data = d.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "fetch(arguments[0]).then(r => r.arrayBuffer()).then(b => {"
        "  let s = ''; const u = new Uint8Array(b);"
        "  for (let i = 0; i < u.length; i += 32768) s += String.fromCharCode.apply(null, u.subarray(i, i + 32768));"
        "  done(btoa(s)); }).catch(e => done(null));", href)
    return base64.b64decode(data) if data is not None else None


def download(d, selector):
    """The bytes behind a download link, or a PNG control (made at its
    first use, then its bytes in data-url; none where it is disabled)."""
    a = d.find_element(By.CSS_SELECTOR, selector)
    if a.tag_name == "button":
        if not a.is_enabled():
            return None
        if not a.get_attribute("data-url"):
            d.execute_script("arguments[0].click()", a)
            end = time.time() + 60
            while not a.get_attribute("data-url") and time.time() < end:
                time.sleep(0.05)
        return fetch(d, a.get_attribute("data-url"))
    if a.get_attribute("href") is None:
        return None
    return fetch(d, a.get_attribute("href"))


def slide(d, v):
    """The slider moved to v and let go: its input event, then its change."""
    d.execute_script("const s = document.getElementById('brightness'); s.value = arguments[0];"
                     "s.dispatchEvent(new Event('input', {bubbles: true}));"
                     "s.dispatchEvent(new Event('change', {bubbles: true}));", v)


def canvas_pixels(d, canvas_id):
    data = d.execute_script(
        "const c = document.getElementById(arguments[0]);"
        "const px = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
        "let s = ''; for (let i = 0; i < px.length; i += 4) s += String.fromCharCode(px[i]);"
        "return [c.width, c.height, btoa(s)];", canvas_id)
    return data[0], data[1], base64.b64decode(data[2])


def area_mean(pcx, w, h):
    """The result's greys reduced to w x h, each pixel the mean of the greys
    it covers: the rule the page's pictures follow."""
    im = Image.open(io.BytesIO(pcx)).convert("L")
    W, H = im.size
    px = im.tobytes()
    sums = [0] * (w * h)
    counts = [0] * (w * h)
    columns = [x * w // W for x in range(W)]
    for y in range(H):
        r = (y * h // H) * w
        line = px[y * W:(y + 1) * W]
        for x in range(W):
            sums[r + columns[x]] += line[x]
            counts[r + columns[x]] += 1
    return bytes((2 * s + n) // (2 * n) for s, n in zip(sums, counts))


def covered_mean(pcx, w, h):
    """The input reduced to w x h the way the page's input picture is: each
    pixel the mean of the area it covers, a pixel on a border shared by the
    parts each side covers (in integers: pixel x spans [x w, (x + 1) w),
    picture column c spans [c W, (c + 1) W))."""
    im = Image.open(io.BytesIO(pcx)).convert("L")
    W, H = im.size
    px = im.tobytes()

    def covers(n, c):
        out = []
        for p in range(n):
            start = p * c
            cell = start // n
            first = min(start + c, (cell + 1) * n) - start
            out.append((cell, first, c - first))
        return out

    across, down = covers(W, w), covers(H, h)
    sums = [0] * (w * h)
    for y in range(H):
        row = [0] * (w + 1)
        line = px[y * W:(y + 1) * W]
        for x in range(W):
            if line[x] > 127:
                cell, first, second = across[x]
                row[cell] += first
                row[cell + 1] += second
        cell, first, second = down[y]
        for c in range(w):
            sums[cell * w + c] += row[c] * first
            if second:
                sums[(cell + 1) * w + c] += row[c] * second
    area = W * H
    return bytes((255 * s + area // 2) // area for s in sums)


def zip_entries(d):
    """The batch's zip once it is offered: whether its checksums hold and
    every entry is compressed, and its entries by name."""
    end = time.time() + 60
    while d.find_element(By.ID, "download-zip").get_attribute("href") is None and time.time() < end:
        time.sleep(0.05)
    archive = download(d, "#download-zip")
    if not archive:
        return False, {}
    with zipfile.ZipFile(io.BytesIO(archive)) as z:
        sound = z.testzip() is None and all(i.compress_type == zipfile.ZIP_DEFLATED for i in z.infolist())
        return sound, {n: z.read(n) for n in z.namelist()}


def in_view(d, element_id):
    return d.execute_script(
        "window.scrollTo(0, 0); const r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return r.height > 0 && r.top >= 0 && r.bottom <= window.innerHeight;", element_id)


def axe_violations(d):
    if not d.execute_script("return !!window.axe"):
        d.execute_script(open(axe, encoding="utf-8").read())
    result = d.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "axe.run(document, {rules: {'target-size': {enabled: true}}}).then(r => done(r.violations.map(v => v.id + ': ' + v.nodes.map(n => n.target).join(' '))))"
        ".catch(e => done(['axe: ' + e]));")
    return result


def accessible_names(d):
    """Role and name of every node Chromium's accessibility tree holds."""
    tree = d.execute_cdp_cmd("Accessibility.getFullAXTree", {})
    found = []
    for node in tree["nodes"]:
        role = node.get("role", {}).get("value", "")
        name = node.get("name", {}).get("value", "")
        found.append((role, name))
    return found


def watch(d):
    """From now on window.seen lists the states the page passes through,
    and window.fullEarly says whether the progress bar was full before the
    pictures were."""
    d.execute_script(
        "window.seen = []; window.fullEarly = false;"
        "if (!window.watching) {"
        "  window.watching = new MutationObserver(() => window.seen.push(document.body.dataset.state));"
        "  window.watching.observe(document.body, {attributes: true, attributeFilter: ['data-state']});"
        "  setInterval(() => { if (document.body.dataset.state === 'converting'"
        "    && document.getElementById('progress').value >= 1) window.fullEarly = true; }, 5); }")


def shot(d, name):
    if shots:
        os.makedirs(shots, exist_ok=True)
        d.save_screenshot(os.path.join(shots, name + ".png"))


def session(d, url, where, window):
    d.get(url)
    d.execute_script("console.error('canary')")
    canary = [e for e in d.get_log("browser") if "canary" in e["message"]]
    check(len(canary) == 1, f"{where}: the browser's log is read")

    # The first screen: nothing unfinished, and where to drop.
    check(state(d) == ("idle", ""), f"{where}: the page starts idle")
    check(d.execute_script("return document.documentElement.dataset.module") == "simd",
          f"{where}: Chromium takes the SIMD128 module")
    check(d.execute_script("return [...document.querySelectorAll('canvas')].every(c => c.offsetParent === null)"),
          f"{where}: no empty picture on the first screen")
    check(d.find_element(By.CSS_SELECTOR, ".drop").is_displayed(),
          f"{where}: the first screen shows where to drop")
    check(axe_violations(d) == [], f"{where}: axe finds nothing when idle: {axe_violations(d)}")
    if where.startswith("http"):
        shot(d, f"{window}-idle")

    # A good file.
    watch(d)
    choose(d, sample)
    check(wait_end(d) == ("done", "0"), f"{where}: the sample converts")
    check(not d.execute_script("return window.fullEarly"), f"{where}: the progress bar is full only with the pictures")
    pcx, words = cli(sample)
    check(download(d, "#download-pcx") == pcx, f"{where}: the PCX download is what the command line writes")
    check(d.find_element(By.ID, "download-pcx").get_attribute("download") == "sample-grau.pcx",
          f"{where}: the download is named sample-grau.pcx")
    check(d.find_element(By.ID, "messages").text == words, f"{where}: the console panel shows the tool's words")
    check(d.find_element(By.ID, "status").text.endswith("Fertig.") and
          d.find_element(By.ID, "status").get_attribute("aria-live") == "polite",
          f"{where}: the status line ends with the last message, politely announced")
    check(d.find_element(By.ID, "shown-name").text == "sample.pcx", f"{where}: the shown file is named")
    check(d.find_element(By.ID, "alert").text == "", f"{where}: no alert after a good file")
    check(axe_violations(d) == [], f"{where}: axe finds nothing when done: {axe_violations(d)}")
    names = accessible_names(d)
    for role, label in (("slider", "Helligkeit"), ("progressbar", "Fortschritt"), ("button", "Abbrechen")):
        check((role, label) in names, f"{where}: the {role} is named {label}")
    check(("image", "Gedithertes Bild: 640 × 480 Bildpunkte") in names and
          ("image", "Graustufenbild: 160 × 120 Bildpunkte") in names,
          f"{where}: both pictures say what they show and their size")
    check(any(role == "button" and "sample.pcx" in label for role, label in names),
          f"{where}: the file's row has a named button")
    if where.startswith("http"):
        shot(d, f"{window}-done")

    # The slider patches the palette: every value gives the command line's
    # bytes and words, the PNG its greys, the picture a fresh conversion's.
    check(d.execute_script("const s = document.getElementById('brightness'); return [s.min, s.max]") == ["-230", "239"],
          f"{where}: the slider runs from -230 to 239")
    watch(d)
    for v in (16, -230, -1, 1, 100, 239, -37, 0):
        slide(d, v)
        want, words = cli(sample, v)
        check(body(d, "data-switch") == (switch(v)[0] if v else ""), f"{where}: at {v} the page names its switch")
        check(download(d, "#download-pcx") == want and d.find_element(By.ID, "messages").text == words,
              f"{where}: at {v}: the command line's bytes and words")
    check(d.execute_script("return window.seen") == [], f"{where}: the slider converts nothing again")
    slide(d, 16)
    png = download(d, "#download-png")
    want, _ = cli(sample, 16)
    check(png is not None and Image.open(io.BytesIO(png)).convert("L").tobytes() ==
          Image.open(io.BytesIO(want)).convert("L").tobytes(), f"{where}: the PNG shows /H:16's greys, pixel for pixel")
    w, h, greys = canvas_pixels(d, "result-preview")
    check((w, h) == (160, 120) and greys == area_mean(want, w, h), f"{where}: the picture shows /H:16's greys")
    slide(d, 0)

    # By keyboard: Tab reaches the file control (where a batch's end left
    # the focus), then the slider, whose arrow keys are the switch; every
    # focus is drawn.
    d.execute_script("window.scrollTo(0, 0)")
    reached = [d.execute_script("return document.activeElement.id")]
    for _ in range(6):
        ActionChains(d).send_keys(Keys.TAB).perform()
        reached.append(d.execute_script("return document.activeElement.id"))
        if reached[-1] == "brightness":
            break
    ActionChains(d).send_keys(Keys.ARROW_RIGHT).perform()
    check(reached[:1] == ["file"] and reached[-1] == "brightness" and body(d, "data-switch") == "/H:1",
          f"{where}: by keyboard the file control, then the slider, whose arrow is /H:1: {reached}")
    check(d.execute_script("return getComputedStyle(document.activeElement).outlineStyle") != "none",
          f"{where}: ...with its focus drawn")
    slide(d, 0)

    # After a conversion, at scroll 0, the slider and both pictures are in view.
    check(all(in_view(d, e) for e in ("brightness", "input-preview", "result-preview")),
          f"{where}: at scroll 0 the slider and both pictures are in view")

    # The same file again converts again, and nothing on the page moves
    # (every shift counted, those right after input too: CDP's input is).
    watch(d)
    d.execute_script("window.shifted = 0; new PerformanceObserver(l => { for (const e of l.getEntries()) "
                     "window.shifted += e.value; }).observe({type: 'layout-shift', buffered: false});")
    choose(d, sample)
    wait_end(d)
    check(d.execute_script("return window.seen")[:2] == ["converting", "done"], f"{where}: the same file chosen again converts again")
    shifted = d.execute_script("return window.shifted")
    check(shifted < 0.1, f"{where}: ...without the page's layout shifting ({shifted:.3f})")

    # A bad file: nothing of the one before stays, the alert says why.
    text = write("notes.txt", b"not an image\n")
    choose(d, text)
    check(wait_end(d) == ("failed", "2"), f"{where}: a file that is no PCX image fails with exit 2")
    _, words = cli(text)
    alert = d.find_element(By.ID, "alert")
    check(alert.text == words.split("\n")[-1] and alert.get_attribute("role") == "alert" and in_view(d, "alert"),
          f"{where}: ...the alert, in view at the top, says why: {alert.text!r}")
    check(d.find_element(By.ID, "download-pcx").get_attribute("href") is None and
          not d.find_element(By.ID, "download-png").is_enabled(), f"{where}: ...and offers nothing")
    check(not d.find_element(By.ID, "result-preview").is_displayed() and
          d.find_element(By.ID, "shown-name").text == "notes.txt", f"{where}: ...and shows no earlier picture")
    check(axe_violations(d) == [], f"{where}: axe finds nothing when failed: {axe_violations(d)}")
    if where.startswith("http"):
        shot(d, f"{window}-failed")

    # A cut file: the result, and the warning.
    cut = write("cut.pcx", open(sample, "rb").read()[:-999])
    choose(d, cut)
    check(wait_end(d) == ("warning", "5"), f"{where}: a cut file converts every row, exit 5, a warning")
    want, words = cli(cut)
    check(download(d, "#download-pcx") == want, f"{where}: ...the same bytes as the command line")
    check(d.find_element(By.ID, "alert").text == words.split("\n")[-1] and in_view(d, "alert"),
          f"{where}: ...and the warning in the alert, in view")
    check(axe_violations(d) == [], f"{where}: axe finds nothing at a warning: {axe_violations(d)}")
    if where.startswith("http"):
        shot(d, f"{window}-warning")

    # A drop on the window's margin, not on any control.
    data = base64.b64encode(open(sample, "rb").read()).decode()
    prevented = d.execute_script(
        "const bytes = Uint8Array.from(atob(arguments[0]), c => c.charCodeAt(0));"
        "const t = new DataTransfer(); t.items.add(new File([bytes], 'dropped.pcx'));"
        "const x = 2, y = window.innerHeight - 2; const target = document.elementFromPoint(x, y) || document.documentElement;"
        "const at = {bubbles: true, cancelable: true, clientX: x, clientY: y, dataTransfer: t};"
        "const over = new DragEvent('dragover', at); target.dispatchEvent(new DragEvent('dragenter', at));"
        "target.dispatchEvent(over); const drop = new DragEvent('drop', at); target.dispatchEvent(drop);"
        "return [over.defaultPrevented, drop.defaultPrevented, target.tagName];", data)
    check(prevented[:2] == [True, True], f"{where}: a drop on the margin ({prevented[2]}) is the page's, not the browser's")
    # A drag that leaves the window, or is cancelled, leaves no highlight.
    left = d.execute_script(
        "const at = {bubbles: true, cancelable: true, clientX: 2, clientY: 2, relatedTarget: null};"
        "document.body.dispatchEvent(new DragEvent('dragenter', at));"
        "document.querySelector('.drop').dispatchEvent(new DragEvent('dragenter', at));"
        "const during = document.documentElement.classList.contains('dragging');"
        "document.querySelector('.drop').dispatchEvent(new DragEvent('dragleave', at));"
        "return [during, document.documentElement.classList.contains('dragging')];")
    check(left == [True, False], f"{where}: ...a drag that leaves the window leaves no highlight: {left}")
    check(wait_end(d) == ("done", "0") and d.find_element(By.ID, "shown-name").text == "dropped.pcx",
          f"{where}: ...and converts the dropped file")

    resources = d.execute_script("return performance.getEntriesByType('resource').map(e => e.name)")
    check(all(r.startswith("blob:") or r == d.current_url for r in resources),
          f"{where}: no request but the page's own ({len(resources)} resources)")
    errors = [e for e in d.get_log("browser") if e["level"] == "SEVERE"]
    check(not errors, f"{where}: nothing in the browser's log: {errors}")


def clear(d):
    d.execute_script("document.getElementById('clear').click()")


def batches(d, window, large):
    # Several files: one row each, in order, a bad one in the middle.
    clear(d)
    text = write("notes.txt", b"not an image\n")
    cut = write("cut.pcx", open(sample, "rb").read()[:-999])
    twin_folder = tempfile.mkdtemp(dir=work)
    twin = os.path.join(twin_folder, "sample.pcx")
    shutil.copy(sample, twin)
    watch(d)
    choose(d, sample, text, cut, twin)
    busy_seen = d.execute_script("return document.getElementById('files').getAttribute('aria-busy')")
    wait_end(d)
    rows = d.execute_script("return [...document.querySelectorAll('#files li')].map(li => "
                            "[li.dataset.name, li.dataset.state, li.dataset.exit])")
    check(rows == [["sample.pcx", "done", "0"], ["notes.txt", "failed", "2"], ["cut.pcx", "warning", "5"],
                   ["sample.pcx", "done", "0"]], f"{window}: a batch lists every file with its end: {rows}")
    check(busy_seen == "true" and d.find_element(By.ID, "files").get_attribute("aria-busy") == "false",
          f"{window}: ...busy while it runs, not after")
    check(d.execute_script("return [...document.querySelectorAll('#files li')].map(li => li.getAttribute('aria-current'))")
          == [None, None, None, "true"], f"{window}: ...the last one shown at the end")
    slide(d, 8)
    check(download(d, "#files li:nth-child(3) a[data-kind=pcx]") == cli(cut, 8)[0] and
          download(d, "#files li:nth-child(2) a[data-kind=pcx]") is None,
          f"{window}: ...each row offers its own result, in the slider's palette")
    sound, entries = zip_entries(d)
    check(sound, f"{window}: the zip's entries are compressed and their checksums hold")
    check(list(entries) == ["sample-grau.pcx", "cut-grau.pcx", "sample-grau-2.pcx"] and
          entries["sample-grau.pcx"] == cli(sample, 8)[0] == entries["sample-grau-2.pcx"] and
          entries["cut-grau.pcx"] == cli(cut, 8)[0], f"{window}: the zip holds every result, /D:8, named apart: {list(entries)}")
    _, words = cli(text)
    _, cut_words = cli(cut)
    reasons = d.execute_script("return [...document.querySelectorAll('#files li .reason')].map(r => r.textContent)")
    check(d.find_element(By.ID, "alert").text == "4 Dateien: 2 fertig, 1 unvollständig, 1 mit Fehler" and
          reasons == ["", ": " + words.split("\n")[-1], ": " + cut_words.split("\n")[-1], ""],
          f"{window}: ...at its end the alert says how they ended, each row why: "
          f"{d.find_element(By.ID, 'alert').text!r}, {reasons}")
    check(d.execute_script("return document.activeElement.id") == "file",
          f"{window}: ...and focus is on the file control")
    d.find_element(By.CSS_SELECTOR, "#files li:nth-child(2) button").click()
    check(state(d) == ("failed", "2") and d.find_element(By.ID, "shown-name").text == "notes.txt",
          f"{window}: a row's button shows that file")
    slide(d, 0)
    # A second choice adds to the list; a row can go.
    choose(d, sample)
    wait_end(d)
    names = d.execute_script("return [...document.querySelectorAll('#files li')].map(li => li.dataset.name)")
    check(names == ["sample.pcx", "notes.txt", "cut.pcx", "sample.pcx", "sample.pcx"],
          f"{window}: a second choice adds to the list: {names}")
    d.execute_script("document.querySelector('#files li:nth-child(2) .remove').click()")
    names = d.execute_script("return [...document.querySelectorAll('#files li')].map(li => li.dataset.name)")
    check(names == ["sample.pcx", "cut.pcx", "sample.pcx", "sample.pcx"], f"{window}: ...and a row can go: {names}")
    clear(d)
    check(state(d) == ("idle", "") and d.execute_script("return document.querySelectorAll('#files li').length") == 0,
          f"{window}: ...and the list can be emptied")

    # Cancelling: at once, finished rows stay, the rest goes.
    choose(d, large)
    while state(d)[0] != "converting":
        time.sleep(0.01)
    check(d.find_element(By.ID, "download-pcx").get_attribute("href") is None,
          f"{window}: while converting, no earlier result is offered")
    d.find_element(By.ID, "cancel").click()
    check(state(d) == ("idle", "") and d.execute_script("return document.querySelectorAll('#files li').length") == 0
          and not d.find_element(By.ID, "cancel").is_enabled(), f"{window}: cancelling with nothing finished: idle")
    choose(d, sample, large)
    end = time.time() + 60
    while d.execute_script("return document.querySelector('#files li')?.dataset.state") != "done" and time.time() < end:
        time.sleep(0.01)
    d.find_element(By.ID, "cancel").click()
    rows = d.execute_script("return [...document.querySelectorAll('#files li')].map(li => li.dataset.name)")
    check(rows == ["sample.pcx"] and state(d) == ("done", "0") and download(d, "#download-pcx") == cli(sample)[0],
          f"{window}: cancelling keeps what is finished: {rows}")
    check(d.execute_script("return document.activeElement.id") == "file", f"{window}: ...focus on the file control")


def shapes(d, window, large):
    # The pictures keep their shape at every size, rotation included.
    tall = make("tall.pcx", "--picture", "rings", "--dither", "ordered", "600", "900")
    for path in (tall, large):
        choose(d, path)
        wait_end(d)
        if path == tall:
            w, h, greys = canvas_pixels(d, "input-preview")
            check(greys == covered_mean(open(tall, "rb").read(), w, h),
                  f"{window}: the input's picture ({w} × {h} of 600 × 900) is its area means")
        sizes = []
        for width, height in ((1366, 768), (800, 768), (390, 844), (844, 390)):
            d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                              {"width": width, "height": height, "deviceScaleFactor": 3 if window == "phone" else 1,
                               "mobile": window == "phone"})
            time.sleep(0.2)
            sizes.append(d.execute_script(
                "return ['input-preview', 'result-preview'].map(id => { const c = document.getElementById(id);"
                "return [c.clientWidth, c.clientHeight, c.width, c.height]; })"))
        ok = all(abs(cw / ch - w / h) < 0.02 for s in sizes for cw, ch, w, h in s)
        check(ok, f"{window}: {os.path.basename(path)} keeps its shape at every window size: {sizes}")
        own(d, window)
    # A picture larger than its box is reduced to it, by area means.
    big = make("big.pcx", "--picture", "grain", "--dither", "diffusion", "8000", "6000")
    choose(d, big)
    wait_end(d)
    w, h, greys = canvas_pixels(d, "result-preview")
    dpr = d.execute_script("return window.devicePixelRatio")
    shown = d.execute_script("const c = document.getElementById('result-preview'); return [c.clientWidth, c.clientHeight]")
    check(w < 2000 and abs(w - shown[0] * dpr) <= 2 and greys == area_mean(cli(big)[0], w, h),
          f"{window}: a large result is reduced to its box ({w} × {h} for {shown} at {dpr}) by area means")
    if window == "phone":
        shot(d, "phone-large")


def zoom(d, v):
    d.execute_script("const z = document.getElementById('zoom'); z.value = arguments[0];"
                     "z.dispatchEvent(new Event('change', {bubbles: true}));", v)
    end = time.time() + 30
    while time.time() < end and not d.execute_script(
            "return document.querySelector('.pictures').classList.contains('zoomed') === (arguments[0] !== 'fit')"
            " && (arguments[0] === 'fit' || document.getElementById('input-preview').width > 0)", v):
        time.sleep(0.02)
    time.sleep(0.3)  # the view's answer drawn


def viewer(d, window, large):
    """At 100 % every input pixel is one CSS pixel: the input's view holds
    only black and white, and each 4 x 4 block of the result's view has the
    grey that the 4 x 4 input pixels beside it make; the views pan together;
    the slider speaks the tool's words; a file gone before it is read says
    what the command line says of it."""
    tall = make("tall.pcx", "--picture", "rings", "--dither", "ordered", "600", "900")
    choose(d, tall)
    check(wait_end(d) == ("done", "0"), f"{window}: tall.pcx converts for the zoom")
    dpr = d.execute_script("return window.devicePixelRatio")
    zoom(d, "1")
    hint = d.find_element(By.ID, "view-hint").text
    check(hint == ("Mit einem Finger verschieben, mit zwei Fingern zoomen" if window == "phone"
                   else "Ziehen, Pfeiltasten oder Strg + Mausrad"), f"{window}: the view's hint in words for its pointer: {hint!r}")
    for step in ("start", "panned"):
        zoom(d, "1")
        if step == "panned":
            d.find_element(By.ID, "input-preview").send_keys(Keys.ARROW_RIGHT, Keys.ARROW_DOWN)
            time.sleep(0.5)
        wi, hi, inp = canvas_pixels(d, "input-preview")
        wr, hr, res = canvas_pixels(d, "result-preview")
        origin = d.execute_script("return document.getElementById('input-preview').getAttribute('aria-label')")
        x0, y0 = (int(v) for v in origin.rsplit(" ab ", 1)[1].split(", "))
        per = round(dpr)
        blocks_ok, bw_ok = (wi, hi) == (wr, hr) and wi > 0, set(inp) <= {0, 255}
        pcx = download(d, "#download-pcx")
        palette = [pcx[16 + 3 * level] for level in range(16)]
        # The first whole block in view, in device pixels.
        ox, oy = (-x0) % 4 * per, (-y0) % 4 * per
        for by in range(oy, hi - 4 * per + 1, 4 * per):
            for bx in range(ox, wi - 4 * per + 1, 4 * per):
                white = sum(inp[(by + y * per) * wi + bx + x * per] == 255 for y in range(4) for x in range(4))
                want = palette[max(0, white - 1)]
                if any(res[(by + y) * wr + bx + x] != want for y in range(4 * per) for x in range(4 * per)):
                    blocks_ok = False
        check(bw_ok and blocks_ok, f"{window}: at 100 % ({step}, {origin}) the input is black and white and every "
                                   f"4 × 4 block of the result has the grey of the input's 4 × 4 beside it")
    zoom(d, "fit")
    w, h, fit = canvas_pixels(d, "input-preview")
    check(fit == covered_mean(open(tall, "rb").read(), w, h), f"{window}: back at fit, the area means again")
    # A scan too thin to see whole is shown 64 CSS pixels high at least.
    thin = make("thin.pcx", "--picture", "rings", "--dither", "ordered", "16383", "17")
    choose(d, thin)
    wait_end(d)
    time.sleep(0.5)
    height = d.execute_script("return document.getElementById('input-preview').getBoundingClientRect().height")
    check(height >= 64 and d.execute_script("return document.getElementById('zoom').value") != "fit",
          f"{window}: a 16383 × 17 scan is shown {height:.0f} CSS px high, zoomed")
    zoom(d, "fit")
    # The slider in the tool's words, and back to 0.
    slide(d, -8)
    check(d.find_element(By.ID, "brightness-value").text == "8 Grad dunkler",
          f"{window}: the slider says \"8 Grad dunkler\" at -8")
    d.execute_script("document.getElementById('brightness-reset').click()")
    check(d.find_element(By.ID, "brightness-value").text == "unverändert" and body(d, "data-switch") == "",
          f"{window}: the reset takes it back to 0")
    # A file gone after it was chosen: the command line's open message, exit 3.
    gone = write("gone.pcx", open(sample, "rb").read())
    choose(d, large, gone)
    os.unlink(gone)
    wait_end(d)
    d.execute_script("document.querySelector('#files li:last-child button').click()")
    said = subprocess.run([kolvex, "gone.pcx", "gone-grau.pcx"], cwd=tempfile.mkdtemp(dir=work), stdout=subprocess.PIPE)
    words = terminal(said.stdout.decode("cp437"))
    reason = d.find_element(By.CSS_SELECTOR, "#files li:last-child .reason").text
    check(state(d) == ("failed", "3") and reason == ": " + words.split("\n")[-1],
          f"{window}: a file gone before it is read: exit 3, {reason!r}")


# An engine whose workers cannot read a file the page was given (WebKit
# from file:// throws NotReadableError there), made of Chromium: each
# worker's script gets a prelude that makes every read in it fail.
NO_WORKER_READS = """
const Original = window.Worker;
window.Worker = function (url, options) {
  const x = new XMLHttpRequest();
  x.open('GET', url, false);
  x.send();
  const fail = () => new DOMException('The I/O read operation failed.', 'NotReadableError');
  const prelude = 'const fail = ' + fail.toString() + ';' +
    'Blob.prototype.arrayBuffer = function () { return Promise.reject(fail()); };' +
    'self.FileReaderSync = class { readAsArrayBuffer() { throw fail(); } };\\n';
  return new Original(URL.createObjectURL(new Blob([prelude + x.responseText], { type: 'text/javascript' })), options);
};
"""


def worker_cannot_read(d, url, window, large):
    """Where no worker can read the file, the page reads it and hands its
    pieces over: the same bytes, the same pictures; a file gone is still
    the open message."""
    script = d.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": NO_WORKER_READS})["identifier"]
    try:
        d.get(url)
        for path in (sample, large):
            choose(d, path)
            check(wait_end(d)[0] == "done" and download(d, "#download-pcx") == cli(path)[0],
                  f"{window}: with no reads in workers {os.path.basename(path)} converts to the command line's bytes")
        tall = make("tall.pcx", "--picture", "rings", "--dither", "ordered", "600", "900")
        choose(d, tall)
        wait_end(d)
        w, h, fit = canvas_pixels(d, "input-preview")
        check(w > 0 and fit == covered_mean(open(tall, "rb").read(), w, h),
              f"{window}: ...and an input's picture is made from the pieces the page read")
        gone = write("gone.pcx", open(sample, "rb").read())
        choose(d, gone)
        os.unlink(gone)
        check(wait_end(d) == ("failed", "3"), f"{window}: ...and a file gone is still exit 3")
    finally:
        d.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": script})
        d.get(url)


def plain_module(d, url, window, large):
    """An engine without SIMD128 (its validate() refuses the probe) runs the
    plain module, with the same bytes."""
    script = d.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                               {"source": "WebAssembly.validate = () => false;"})["identifier"]
    try:
        d.get(url)
        check(d.execute_script("return document.documentElement.dataset.module") == "plain",
              f"{window}: an engine without SIMD128 takes the plain module")
        for path in (sample, large):
            choose(d, path)
            check(wait_end(d)[0] in ("done", "warning") and download(d, "#download-pcx") == cli(path)[0],
                  f"{window}: the plain module converts {os.path.basename(path)} to the command line's bytes")
    finally:
        d.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", {"identifier": script})


def engine(d, url, where, large):
    """What another engine must do as Chromium does, without Chromium's own
    protocol: the module it takes, the states, the PCX and PNG bytes against
    the command line, the slider, a bad file, a cut one, a batch's count,
    the viewer (100 %, a pan, a file gone), axe-core; a screenshot."""
    d.get(url)
    print(f"     {where}: not tried here: a drop of files, a phone's window, the accessibility tree (the names the "
          "page gives are), layout shifts, a worker made unable to read, the plain module (they need Chromium's own "
          "protocol)", flush=True)
    check(state(d) == ("idle", "") and d.execute_script("return document.documentElement.dataset.module") == "simd",
          f"{where}: the page starts idle, with the SIMD128 module")
    choose(d, sample)
    check(wait_end(d) == ("done", "0") and download(d, "#download-pcx") == cli(sample)[0],
          f"{where}: the sample converts to the command line's bytes")
    shot(d, where.replace(" ", "-") + "-done")
    for v in (16, -37):
        slide(d, v)
        check(download(d, "#download-pcx") == cli(sample, v)[0], f"{where}: at {v} the command line's bytes")
    png = download(d, "#download-png")
    check(png is not None and Image.open(io.BytesIO(png)).convert("L").tobytes() ==
          Image.open(io.BytesIO(cli(sample, -37)[0])).convert("L").tobytes(), f"{where}: the PNG at -37, pixel for pixel")
    slide(d, 0)
    text = write("notes.txt", b"not an image\n")
    cut = write("cut.pcx", open(sample, "rb").read()[:-999])
    choose(d, text)
    check(wait_end(d) == ("failed", "2") and d.find_element(By.ID, "alert").text == cli(text)[1].split("\n")[-1],
          f"{where}: a file that is no PCX image: exit 2 and its words")
    choose(d, cut)
    check(wait_end(d) == ("warning", "5") and download(d, "#download-pcx") == cli(cut)[0],
          f"{where}: a cut file: exit 5, the command line's bytes")
    clear(d)
    choose(d, sample, text, cut)
    wait_end(d)
    check(d.find_element(By.ID, "alert").text == "3 Dateien: 1 fertig, 1 unvollständig, 1 mit Fehler",
          f"{where}: a batch with a bad file ends with the count: {d.find_element(By.ID, 'alert').text!r}")
    sound, entries = zip_entries(d)
    check(sound and entries == {"sample-grau.pcx": cli(sample)[0], "cut-grau.pcx": cli(cut)[0]},
          f"{where}: ...and its zip holds the command line's results: {list(entries)}")
    # The names the controls have (the accessibility tree itself is Chromium's to show).
    names = d.execute_script(
        "const l = (id) => document.querySelector(`label[for=${id}]`)?.textContent.trim();"
        "return [l('brightness'), document.getElementById('progress').getAttribute('aria-label'),"
        " document.getElementById('cancel').textContent, l('zoom'),"
        " document.getElementById('result-preview').getAttribute('aria-label')];")
    check(names[:4] == ["Helligkeit", "Fortschritt", "Abbrechen", "Maßstab"] and names[4].startswith("Graustufenbild: "),
          f"{where}: the controls and pictures have their names: {names}")
    check(axe_violations(d) == [], f"{where}: axe finds nothing: {axe_violations(d)}")
    viewer(d, where, large)


def main():
    large = make("large.pcx", "--picture", "grain", "--dither", "diffusion", "16384", "16384")
    wide = make("wide.pcx", "--picture", "rings", "--dither", "ordered", "65536", "8")
    # A header that claims 65535 x 65535 over 2,048 bytes of data.
    claim = bytearray(128)
    claim[0:4] = bytes([10, 5, 1, 1])
    struct.pack_into("<HHHH", claim, 4, 0, 0, 65534, 65534)
    claim[65] = 1
    struct.pack_into("<H", claim, 66, 8192)
    claims = write("claims.pcx", bytes(claim) + bytes(2048))
    server = serve()
    try:
        engines = os.environ.get("KOLVEX_ENGINES", "chromium").split(",")
        for window in WINDOWS if "chromium" in engines else []:
            d = browser(window)
            try:
                # A part that stops on an error is a failure; the others still run.
                for part, args in ((session, (f"http://127.0.0.1:{server.server_address[1]}/kolvex.html",
                                              "http " + window, window)),
                                   (session, (pathlib.Path(page).as_uri(), "file " + window, window)),
                                   (batches, (window, large)), (shapes, (window, large)), (viewer, (window, large)),
                                   (plain_module, (pathlib.Path(page).as_uri(), window, large)),
                                   (worker_cannot_read, (pathlib.Path(page).as_uri(), window, large))):
                    try:
                        part(d, *args)
                    except Exception as e:  # noqa: BLE001 (any error of a part is reported as its failure)
                        check(False, f"{window}: {part.__name__} stopped: {type(e).__name__}: {str(e).splitlines()[0][:120]}")
                for path in (claims, wide):
                    choose(d, path)
                    check(wait_end(d)[0] in ("done", "warning") and download(d, "#download-pcx") == cli(path)[0],
                          f"{window}: {os.path.basename(path)} converts to the command line's bytes")
                png = download(d, "#download-png")
                check(png is not None and png[:8] == b"\x89PNG\r\n\x1a\n" and
                      struct.unpack(">II", png[16:24]) == (16384, 2), f"{window}: ...and a PNG of 16,384 x 2")
                errors = [e for e in d.get_log("browser") if e["level"] == "SEVERE"]
                check(not errors, f"{window}: nothing in the browser's log at the end: {errors}")
            finally:
                d.quit()
        # The other engines the caller names: WebKit (on an X display it
        # gives) and Firefox.
        for name, start in [(n, {"webkit": webkit, "firefox": Bidi}[n]) for n in engines if n != "chromium"]:
            d = start(work)
            try:
                for url, where in ((f"http://127.0.0.1:{server.server_address[1]}/kolvex.html", f"{name} http"),
                                   (pathlib.Path(page).as_uri(), f"{name} file")):
                    try:
                        engine(d, url, where, large)
                    except Exception as e:  # noqa: BLE001 (any error of a part is reported as its failure)
                        check(False, f"{where}: stopped: {type(e).__name__}: {str(e).splitlines()[0][:120]}")
            finally:
                d.quit()
    finally:
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "browser test: passed")
    return 1 if failures else 0


sys.exit(main())
