#!/usr/bin/env python3
"""README.TXT for the DOS zip: the text (UTF-8 in the sources, with
@VERSION@) in code page 437, every line ended by CR LF, none over 80
columns; a character code page 437 lacks, or a longer line, stops the build.

    readme.py SOURCE.txt README.TXT VERSION
"""
import sys

source, out, version = sys.argv[1:4]
with open(source, encoding="utf-8") as f:
    lines = f.read().replace("@VERSION@", version).split("\n")
if lines and lines[-1] == "":
    lines.pop()
long = [f"{i + 1}: {len(l)} columns" for i, l in enumerate(lines) if len(l) > 80]
if long:
    sys.exit("readme.py: lines over 80 columns: " + ", ".join(long))
data = "".join(l + "\r\n" for l in lines).encode("cp437")  # refuses what code page 437 lacks
with open(out, "wb") as f:
    f.write(data)
