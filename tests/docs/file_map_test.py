#!/usr/bin/env python3
"""The map of the sources in docs/design.md against the tree: every file under src/
and web/ is named in it, and every name in it is a file (or, with ".*", a
header and source) that exists. A name without a folder is in the folder
of the one before it in its cell.

    file_map_test.py ROOT
"""
import os
import re
import sys

root = sys.argv[1]
with open(os.path.join(root, "docs", "design.md"), encoding="utf-8") as f:
    text = f.read()
start = text.index("The sources, file by file")
rows = re.findall(r"^\| (`[^|]*`) \|", text[start:], re.M)
tree = set()
for top in ("src", "web"):
    for folder, _, files in os.walk(os.path.join(root, top)):
        for name in files:
            tree.add(os.path.relpath(os.path.join(folder, name), root))
named, problems = set(), []
for cell in rows:
    folder = ""
    for name in re.findall(r"`([^`]+)`", cell):
        if "/" in name:
            folder = os.path.dirname(name)
            path = name
        else:
            path = os.path.join(folder, name)
        if path.endswith(".*"):
            stem = path[:-2]
            found = {p for p in tree if os.path.splitext(p)[0] == stem}
        else:
            found = {path} & tree
        if not found:
            problems.append(f"the map names {path}, which is not there")
        named |= found
for path in sorted(tree - named):
    problems.append(f"{path} is missing from the map")
for p in problems:
    print("FAIL: " + p)
print(f"file map: {len(named)} files named, {len(tree)} in src/ and web/" + ("" if problems else ", all of them"))
sys.exit(1 if problems else 0)
