#!/usr/bin/env python3
"""What a newcomer meets first, checked against the tree:

- the README's Quick start is two commands, the tool's and the tests',
  each a script of the repository that can be run;
- the command line and its exit codes stand on the README's first screen
  (its first 120 lines);
- every relative link of the README and the docs names a file of the
  repository, and a `#part` of it names one of that file's headings.

    readme_test.py ROOT
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def slug(heading):
    """A heading's anchor as GitHub makes it."""
    s = heading.strip().lower()
    s = re.sub(r"[^\w\- ]", "", s)
    return s.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = re.sub(r"```.*?```", "", f.read(), flags=re.S)
    return {slug(m.group(1)) for m in re.finditer(r"^#+ (.+)$", text, flags=re.M)}


def main():
    problems = []
    readme = os.path.join(ROOT, "README.md")
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    quick = re.search(r"^## Quick start\n(.*?)^## ", text, flags=re.M | re.S)
    block = quick and re.search(r"```sh\n(.*?)```", quick.group(1), flags=re.S)
    commands = [l for l in block.group(1).splitlines() if l.strip()] if block else []
    if commands != ["scripts/build.sh", "scripts/test.sh"]:
        problems.append(f"the Quick start's commands are {commands}, not scripts/build.sh and scripts/test.sh")
    for c in commands:
        if not os.access(os.path.join(ROOT, c), os.X_OK):
            problems.append(f"{c} is no script that can be run")
    first = "\n".join(text.splitlines()[:120])
    for needed in ("## The command line", "| exit code |", "| 5 |"):
        if needed not in first:
            problems.append(f"'{needed}' is not in the README's first 120 lines")

    pages = [readme] + [os.path.join(ROOT, "docs", n) for n in sorted(os.listdir(os.path.join(ROOT, "docs")))
                        if n.endswith(".md")]
    links = 0
    for page in pages:
        with open(page, encoding="utf-8") as f:
            body = re.sub(r"```.*?```", "", f.read(), flags=re.S)
        for target in re.findall(r"\]\(([^)\s]+)\)", body):
            if re.match(r"[a-z]+:", target):
                continue
            links += 1
            path, _, part = target.partition("#")
            where = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
            name = os.path.relpath(page, ROOT)
            if not where.startswith(ROOT + os.sep) or not os.path.exists(where):
                problems.append(f"{name}: the link {target} names no file of the repository")
            elif part and where.endswith(".md") and part not in anchors(where):
                problems.append(f"{name}: the link {target} names no heading of {os.path.relpath(where, ROOT)}")
    for p in problems:
        print("readme:", p)
    if problems:
        return 1
    print(f"readme: two commands, the exit codes on the first screen, {links} relative links that hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
