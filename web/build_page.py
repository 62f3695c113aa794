#!/usr/bin/env python3
"""Writes the one self-contained page: the two modules (base64: without
SIMD128 and with it, of which the page takes one, module_choice.js) and the
worker inlined into the page's script (shared.js before each), the style
into its head.

    build_page.py PLAIN.wasm SIMD.wasm OUT.html
"""
import base64
import json
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))


def read(name):
    with open(os.path.join(here, name), encoding="utf-8") as f:
        return f.read()


def base64_of(path):
    with open(path, "rb") as f:
        return base64.b64encode(f.read()).decode("ascii")


plain, simd, out = sys.argv[1], sys.argv[2], sys.argv[3]
# shared.js goes before the worker and before the page's own script.
script = ("const WASM_BASE64 = '%s';\nconst WASM_SIMD_BASE64 = '%s';\nconst WORKER_SOURCE = %s;\n"
          % (base64_of(plain), base64_of(simd), json.dumps(read("shared.js") + read("worker.js")))
          + read("shared.js") + read("module_choice.js") + read("page.js"))
page = read("page.html").replace("/*STYLE*/", read("style.css")).replace("/*SCRIPT*/", script)
assert "</script" not in script.lower(), "nothing in the script may end its element"
with open(out, "w", encoding="utf-8") as f:
    f.write(page)
print(f"{out}: {os.path.getsize(out)} bytes, modules {os.path.getsize(plain)} and {os.path.getsize(simd)} bytes")
