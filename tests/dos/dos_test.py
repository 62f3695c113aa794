#!/usr/bin/env python3
"""KOLVEX.EXE under DOSBox, every case in one start: a batch file runs each
in a folder of its own and notes the exact exit code (an ascending chain of
IF ERRORLEVEL), the messages (redirected with >) and the output file. Where
the host build can run the same command, DOS must give what it gives, each
line feed as CR LF; the DOS-only cases (8.3 names, devices, a full disk,
Ctrl-C, the memory of one segment) have their expectations here.

    dos_test.py KOLVEX.EXE CTRLC.COM HOST_KOLVEX HOST_FIXTURE

CTRLBRK.COM is taken from beside CTRLC.COM.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cases"))
import image_cases  # noqa: E402 (found beside this folder)

exe, ctrlc, host, fixture = (os.path.abspath(p) for p in sys.argv[1:5])
ctrlbrk = os.path.join(os.path.dirname(ctrlc), "CTRLBRK.COM")
root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
work = tempfile.mkdtemp(prefix="kolvex-dos-")
drive_c = os.path.join(work, "c")
os.makedirs(drive_c)
failures = []

SAMPLE = image_cases.SAMPLE


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def made(*args):
    return image_cases.made(fixture, *args)


TABLE = image_cases.TABLE

# A scanline of 65,536 pixels (BytesPerLine 8192): every one-plane image up
# to it converts in the one data segment. Two planes of it are too much.
too_wide = bytearray(made("--picture", "rings", "--dither", "ordered", "65536", "8"))
too_wide[TABLE["fields"]["NPlanes"][0]] = 2
big = made("--picture", "grain", "--dither", "diffusion", "4096", "4096")


def make_input(recipe):
    return image_cases.make_input(recipe, fixture)


# The widest BytesPerLine by planes, from the one table (src/app/dos/limits.h).
with open(os.path.join(root, "src", "app", "dos", "limits.h")) as f:
    LIMITS = [int(x) for x in re.search(r"kWidestBytesPerLine\[4\] = \{([^}]*)\}", f.read()).group(1).split(",")]


def wide(bytes_per_line, planes, lines=4, white=False):
    """An image of the given BytesPerLine, as wide as its lines allow, whose
    header declares `lines` scanlines; four scanlines of data (of literals,
    or white in runs)."""
    width = min(8 * bytes_per_line, 65536)
    b = bytearray(SAMPLE[:128])
    for name, value in (("Xmin", 0), ("Ymin", 0), ("Xmax", width - 1), ("Ymax", lines - 1), ("NPlanes", planes),
                        ("BytesPerLine", bytes_per_line), ("Encoding", 1)):
        at, size = TABLE["fields"][name]
        b[at:at + size] = value.to_bytes(size, "little")
    if white:
        n = bytes_per_line * planes
        return bytes(b) + (bytes([0xFF, 0xFF]) * (n // 63) + bytes([0xC0 | n % 63, 0xFF])) * 4
    line = bytes(range(0x10, 0x90)) * (bytes_per_line * planes // 128 + 1)
    return bytes(b) + line[:bytes_per_line * planes] * 4


# The command tail is at most 126 characters: names that fill it, beside the
# longest switch message's switch. Each hops through the case's own folder.
LONGEST_SWITCH = "/D:65535"


def long_names(i):
    hop = f"..\\C{i:02d}\\"
    return [hop * 8 + "W.PCX", hop * 7 + "O.PCX", LONGEST_SWITCH]


# Each case: the arguments, the files in its folder, and either "host" (the
# host build must say and write the same) or its own expectations. The
# cases about the image come from the table the browser's test reads too.
CASES = [
    {"args": [], "host": True},
    {"args": ["NOPE.PCX", "OUT.PCX"], "host": True, "absent": "OUT.PCX"},
    {"args": ["SAMPLE.PCX", "SAMPLE.PCX"], "files": {"SAMPLE.PCX": SAMPLE}, "host": True},
    {"args": ["SAMPLE.PCX", "OTHER.PCX"], "files": {"SAMPLE.PCX": SAMPLE, "OTHER.PCX": SAMPLE}, "host": True},
] + [
    {"what": c["what"], "args": ["IN.PCX", "GREY.PCX", *c.get("switches", [])], "files": {"IN.PCX": make_input(c["input"])},
     "host": True, "digest": c["what"] == "the sample"}
    for c in TABLE["cases"]
] + [
    # DOS alone.
    {"what": "an output folder that does not exist", "args": ["SAMPLE.PCX", "NO\\OUT.PCX"],
     "files": {"SAMPLE.PCX": SAMPLE}, "code": 4, "ends": "\r\nKann Graustufenbild \"NO\\OUT.PCX\" nicht \x94ffnen"},
    {"what": "the input under another spelling", "args": ["SAMPLE.PCX", ".\\sample.pcx"],
     "files": {"SAMPLE.PCX": SAMPLE}, "code": 4, "ends": "\r\nGedithertes Bild und Graustufenbild sind dieselbe Datei",
     "same": "SAMPLE.PCX"},
    {"what": "two long names that cut to one 8.3 name", "args": ["LONGNAME1.PCX", "LONGNAME2.PCX"],
     "files": {"LONGNAME.PCX": SAMPLE}, "code": 4,
     "ends": "\r\nGedithertes Bild und Graustufenbild sind dieselbe Datei", "same": "LONGNAME.PCX"},
    {"what": "an image too wide for the one data segment", "args": ["W.PCX", "GREY.PCX"], "files": {"W.PCX": bytes(too_wide)},
     "code": 4, "ends": "\r\nNicht genug Speicher f\x81r das Bild", "empty": "GREY.PCX"},
    {"what": "NUL as the output", "args": ["SAMPLE.PCX", "NUL"], "files": {"SAMPLE.PCX": SAMPLE}, "code": 0,
     "ends": "\r\nFertig.\r\n"},
    {"what": "CON as the output (no key is waited for)", "args": ["SAMPLE.PCX", "CON"], "files": {"SAMPLE.PCX": SAMPLE},
     "code": 0, "ends": "\r\nFertig.\r\n"},
    {"what": "a full disk", "args": ["BIG.PCX", "D:\\OUT.PCX"], "files": {"BIG.PCX": big}, "code": 4,
     "ends": "\r\nKann Graustufenbild \"D:\\OUT.PCX\" nicht schreiben", "disk_absent": "OUT.PCX"},
    {"what": "a DOS older than 3.0", "before": "ver set 2 0", "after": "ver set 5 0", "args": ["SAMPLE.PCX", "GREY.PCX"],
     "files": {"SAMPLE.PCX": SAMPLE}, "code": 4, "ends": "\r\nKolvex braucht einen 386er und DOS 3.0 oder neuer.\r\n",
     "absent": "GREY.PCX"},
    {"what": "Ctrl-C during the conversion", "before": "..\\CTRLC.COM 9", "args": ["BIG.PCX", "OUT.PCX"],
     "files": {"BIG.PCX": big}, "code": 130, "absent": "OUT.PCX", "contains": "% konvertiert"},
    {"what": "Ctrl-Break as a BIOS delivers it (int 1Bh), during the conversion", "before": "..\\CTRLBRK.COM 9",
     "args": ["BIG.PCX", "OUT.PCX"], "files": {"BIG.PCX": big}, "code": 130, "absent": "OUT.PCX",
     "contains": "% konvertiert"},
    # A wildcard is no name: DOS would read it as a pattern, or make a file
    # of that very name. Refused before any call could.
] + [
    {"what": f"a wildcard as the output: {name}", "args": ["SAMPLE.PCX", name],
     "files": {"SAMPLE.PCX": SAMPLE, "OTHER.PCX": SAMPLE}, "code": 4,
     "ends": f"\r\nKann Graustufenbild \"{name}\" nicht \x94ffnen", "exactly": {"SAMPLE.PCX", "OTHER.PCX"},
     "same": "OTHER.PCX"}
    for name in ("*.PCX", "OUT?.PCX", "*.*")
] + [
    # Memory that depends on the lines alone: one plane at its limit whose
    # header declares 65,536 scanlines and which holds four (of white) says
    # and writes what the host does (every row, exit code 5), for all its
    # 164 rows per percent. It takes minutes: a DOSBox start of its own, as
    # fast as the host allows.
    {"what": "65,536 lines at the one-plane limit, four of them there", "args": ["TALL.PCX", "GREY.PCX"],
     "files": {"TALL.PCX": wide(LIMITS[0], 1, lines=65536, white=True)}, "host": True, "fast": True},
] + [
    # Each limit converts, with the longest names and switch; a byte more does not.
    {"what": f"{planes} plane(s), BytesPerLine {LIMITS[planes - 1] + extra}, the longest names and switch",
     "long_names": True, "files": {"W.PCX": wide(LIMITS[planes - 1] + extra, planes)},
     "code": 0 if extra == 0 else 4,
     "ends": "\r\nFertig.\r\n" if extra == 0 else "\r\nNicht genug Speicher f\x81r das Bild",
     **({} if extra == 0 else {"empty": "O.PCX"})}
    for planes in (1, 2, 3, 4) for extra in (0, 1)
]


def folder(i):
    return os.path.join(drive_c, f"C{i:02d}")


def on_host(case):
    d = tempfile.mkdtemp(dir=work)
    for name, data in case.get("files", {}).items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
    r = subprocess.run([host, *case["args"]], cwd=d, capture_output=True)
    result = {name: open(os.path.join(d, name), "rb").read() for name in os.listdir(d)}
    shutil.rmtree(d)
    return r.returncode, r.stdout.replace(b"\n", b"\r\n"), result


def check_documented_limits():
    """The platforms page's table and README.TXT's quote limits.h, with the widest
    image each allows when lines are not padded."""
    rows = {}
    with open(os.path.join(root, "docs", "platforms.md")) as f:
        for m in re.finditer(r"^\| (1|2|3|4 or more) \| (\d+) \| ([\d,]+) pixels", f.read(), re.M):
            rows.setdefault("docs/platforms.md", []).append((int(m.group(2)), int(m.group(3).replace(",", ""))))
    with open(os.path.join(root, "packaging", "dos-readme.txt"), encoding="utf-8") as f:
        for m in re.finditer(r"^  (1|2|3|4 or more) +(\d+) +([\d,]+) pixels", f.read(), re.M):
            rows.setdefault("README.TXT", []).append((int(m.group(2)), int(m.group(3).replace(",", ""))))
    expected = [(b, min(8 * b, 65536) if planes > 1 else 65536) for planes, b in zip((1, 2, 3, 4), LIMITS)]
    for where in ("docs/platforms.md", "README.TXT"):
        check(rows.get(where) == expected, f"{where}'s table of widest images is limits.h's: {rows.get(where)}")


def run_batch(cases, disk, fast):
    """One DOSBox start for the cases: at fixed cycles (Ctrl-C's timing
    depends on them), or as fast as the host allows."""
    batch = ["@echo off"]
    codes = [0, 1, 2, 3, 4, 5, 130]
    for i, case in cases:
        if case.get("long_names"):
            case["args"] = long_names(i)
            tail = " " + " ".join(case["args"])
            check(len(tail) == 126, f"{case['what']}: a command tail of {len(tail)} characters")
        os.makedirs(folder(i))
        for name, data in case.get("files", {}).items():
            with open(os.path.join(folder(i), name), "wb") as f:
                f.write(data)
        batch.append(f"cd \\C{i:02d}")
        if "before" in case:
            batch.append(case["before"])
        batch.append("..\\KOLVEX.EXE " + " ".join(case["args"]) + " > RESULT.TXT")
        batch.append("set EL=none")
        batch += [f"if errorlevel {c} set EL={c}" for c in codes]
        batch.append("echo %EL%> EL.TXT")
        if "after" in case:
            batch.append(case["after"])
        batch.append("cd \\")
    with open(os.path.join(drive_c, "RUN.BAT"), "wb") as f:
        f.write("\r\n".join(batch).encode("cp437") + b"\r\n")
    conf = os.path.join(work, "dosbox.conf")
    with open(conf, "w") as f:
        f.write("[sdl]\noutput=surface\n[cpu]\ncore=normal\ncycles=" + ("max" if fast else "fixed 50000") + "\n"
                "[dos]\nxms=false\nems=false\numb=false\n[autoexec]\n")
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
    subprocess.run(["timeout", "900" if fast else "300", "dosbox", "-conf", conf, "-c", f"mount c {drive_c}",
                    "-c", f"imgmount d {disk} -t floppy", "-c", "c:", "-c", "call RUN.BAT", "-c", "exit"],
                   env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def main():
    shutil.copy(exe, os.path.join(drive_c, "KOLVEX.EXE"))
    shutil.copy(ctrlc, os.path.join(drive_c, "CTRLC.COM"))
    shutil.copy(ctrlbrk, os.path.join(drive_c, "CTRLBRK.COM"))
    disk = os.path.join(work, "disk.img")
    mkfs = shutil.which("mkfs.fat") or "/usr/sbin/mkfs.fat"  # /usr/sbin is not on every PATH
    subprocess.run([mkfs, "-C", disk, "360"], check=True, stdout=subprocess.DEVNULL)
    for fast in (False, True):
        run_batch([(i, c) for i, c in enumerate(CASES) if c.get("fast", False) == fast], disk, fast)
    listing = subprocess.run(["mdir", "-b", "-i", disk, "::"], capture_output=True, text=True)
    check(listing.returncode == 0, "the full disk can be read back")
    on_disk = listing.stdout
    digest = open(os.path.join(root, "examples", "sample-grey.sha256")).read().split()[0]

    for i, case in enumerate(CASES):
        what = case.get("what", "KOLVEX " + " ".join(case["args"]))
        d = folder(i)
        try:
            code = open(os.path.join(d, "EL.TXT")).read().strip()
            shown = open(os.path.join(d, "RESULT.TXT"), "rb").read()
        except OSError:
            check(False, f"{what}: never ran")
            continue
        files = {n: open(os.path.join(d, n), "rb").read() for n in os.listdir(d) if n not in ("EL.TXT", "RESULT.TXT")}
        if case.get("host"):
            host_code, host_shown, host_files = on_host(case)
            check(code == str(host_code), f"{what}: exit code {code}, the host's {host_code}")
            check(shown == host_shown, f"{what}: the host's messages, CR LF")
            check(files == host_files, f"{what}: the host's files")
        else:
            check(code == str(case["code"]), f"{what}: exit code {code}")
            if "ends" in case:
                check(shown.endswith(case["ends"].encode("latin-1")), f"{what}: ends {case['ends']!r}: {shown[-80:]!r}")
            if "contains" in case:
                check(case["contains"].encode() in shown, f"{what}: the progress line was shown")
        if "absent" in case:
            check(case["absent"] not in files, f"{what}: {case['absent']} is not there")
        if "empty" in case:
            check(files.get(case["empty"]) == b"", f"{what}: {case['empty']} is empty")
        if "exactly" in case:
            check(set(files) == case["exactly"], f"{what}: the folder holds {sorted(files)}, no more")
        if "same" in case:
            check(files.get(case["same"]) == case["files"][case["same"]], f"{what}: {case['same']} untouched")
        if "disk_absent" in case:
            check(case["disk_absent"] not in on_disk, f"{what}: nothing left on the full disk ({on_disk.strip()!r})")
        if case.get("digest"):
            got = hashlib.sha256(files.get("GREY.PCX", b"")).hexdigest()
            check(got == digest, f"{what}: the sample's sha256 {got}")
    check_documented_limits()
    shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "DOS test: passed")
    return 1 if failures else 0


sys.exit(main())
