#!/usr/bin/env python3
"""The sizes the docs give of what a build makes, against what the build
made: the scripts that build them call this with the sizes in bytes.

    figures.py NAME=BYTES ...

NAME is one of those below (module, simd_module, page, code, data, memory); each figure
of that name in the docs must be within 5 % of BYTES (a KB is 1024 bytes),
so that a figure the build has outgrown fails where it is built. Figures
whose NAME is not given are not looked at.
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# Where each figure stands: (file, the words around it, the figure as a group).
FIGURES = {
    "module": [("README.md", r"a module of about ([\d.]+) KB"),
               ("docs/platforms.md", r"a module of about ([\d.]+) KB")],
    "simd_module": [("README.md", r"and one of about ([\d.]+) KB with SIMD128"),
                    ("docs/platforms.md", r"and one of about ([\d.]+) KB with SIMD128")],
    "page": [("README.md", r"one page of about ([\d.]+) KB"),
             ("docs/platforms.md", r"one page of about ([\d.]+) KB")],
    "code": [("docs/platforms.md", r"one code segment \(about ([\d.]+) KB\)"),
             ("packaging/dos-readme.txt", r"the program's code \(([\d.]+) KB\)")],
    "data": [("docs/platforms.md", r"for its constants and data \(about ([\d.]+) KB\)")],
    "memory": [("README.md", r"about ([\d.]+) KB of conventional memory"),
               ("docs/platforms.md", r"about ([\d.]+) KB with the PSP"),
               ("packaging/dos-readme.txt", r"About ([\d.]+) KB of conventional memory")],
}


def main(argv):
    given = {}
    for arg in argv:
        name, _, value = arg.partition("=")
        if name not in FIGURES or not value.isdigit():
            sys.exit(f"figures.py: {arg}: not NAME=BYTES with NAME one of {', '.join(FIGURES)}")
        given[name] = int(value)
    problems = []
    for name, actual in given.items():
        for path, pattern in FIGURES[name]:
            with open(os.path.join(ROOT, path), encoding="utf-8") as f:
                text = " ".join(f.read().split())
            found = re.findall(pattern, text)
            if not found:
                problems.append(f"{path} gives no {name} figure ('{pattern}')")
            for figure in found:
                stated = float(figure) * 1024
                if abs(stated - actual) > 0.05 * actual:
                    problems.append(f"{path}: {name} is {actual} bytes ({actual / 1024:.1f} KB), "
                                    f"the text says {figure} KB")
    for p in problems:
        print("figures:", p)
    if problems:
        return 1
    print(f"figures: {', '.join(f'{n} {b} bytes' for n, b in given.items())}: the docs agree")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
