#!/usr/bin/env python3
"""The manual page's EXIT STATUS against the program's messages: every
message the program can print on any platform (the table in messages.cpp,
the usage text, the DOS start code's) is quoted under its exit code, and
every message quoted there is one of them.

    manual_messages_test.py ROOT
"""
import codecs
import os
import re
import sys

root = sys.argv[1]


def read(*path):
    with open(os.path.join(root, *path), encoding="utf-8") as f:
        return f.read()


def c_string(literals):
    """Adjacent C string literals (their insides) as the bytes they make,
    read as code page 437."""
    data = b"".join(codecs.escape_decode(part.encode("ascii"))[0] for part in literals)
    return data.decode("cp437")


LITERAL = r'"((?:[^"\\]|\\.)*)"'


def literals(text):
    return re.findall(LITERAL, text)


def program_messages():
    """(exit code, message) of everything the program can end with; a
    quoted name stands as NAME."""
    found = []
    source = read("src", "app", "messages.cpp")
    for code, body in re.findall(r"return \{(\d), (.*?)\};", source, re.S):
        parts = re.split(r",\s*Quoted::(\w+),\s*", body)
        text = c_string(literals(parts[0])) if parts[0].startswith('"') else None
        if text is None:
            continue  # the usage text and the closing word: from messages.h
        if len(parts) == 3 and parts[1] != "nothing":
            text += "NAME" + c_string(literals(parts[2]))
        found.append((int(code), text.strip()))
    header = read("src", "app", "messages.h")
    for name, code in (("usage", 1), ("done", 0)):
        block = re.search(r"std::string_view " + name + r" =(.*?);", header, re.S).group(1)
        found.append((code, c_string(literals(block)).strip()))
    start = read("src", "app", "dos", "start.S")
    exit_code = int(re.search(r"mov \$0x4c0(\d), %ax", start).group(1))
    message = c_string(literals(re.search(r"\.Lold_message:\s*\.ascii (.*)", start).group(1)))
    found.append((exit_code, message.strip().rstrip("$").strip()))
    return found


GROFF = {r"\(:o": "ö", r"\(:a": "ä", r"\(:u": "ü", r"\(dq": '"', r"\(lq": "“", r"\(rq": "”", r"\-": "-",
         r"\ ": " ", r"\[u2591]": "░", r"\[u2592]": "▒", r"\[u2593]": "▓", r"\e": "\\"}


def plain(groff):
    """A part of the manual page as the reader sees its words."""
    lines = []
    for line in groff.split("\n"):
        if line.startswith((".TP", ".nf", ".fi", ".PP", ".RS", ".RE")):
            continue
        if line.startswith((".RB ", ".B ", ".BR ", ".I ")):
            # Font macros: their arguments, quoted or not, joined.
            line = "".join(a if a.startswith('"') is False else a[1:-1]
                           for a in re.findall(r'"[^"]*"|\S+', line.split(" ", 1)[1]))
        lines.append(line)
    text = "\n".join(lines)
    text = re.sub(r"\\f[BIRP]", "", text)
    for escape, character in GROFF.items():
        text = text.replace(escape, character)
    return text


def words(text):
    return " ".join(text.split())


def main():
    page = read("man", "kolvex.1.in")
    section = re.search(r"^\.SH EXIT STATUS\n(.*?)^\.SH ", page, re.S | re.M).group(1)
    entries = {int(code): plain(body) for code, body in re.findall(r"^\.TP\n\.B (\d)\n(.*?)(?=^\.TP\n\.B \d|\Z)",
                                                                    section, re.S | re.M)}
    problems = []
    messages = program_messages()
    for code, message in messages:
        if words(message).replace("NAME", "\x00") not in words(entries.get(code, "")).replace("NAME", "\x00"):
            problems.append(f"exit status {code} does not quote {message!r}")
    known = {words(m) for _, m in messages}
    for code, body in entries.items():
        for quoted in re.findall(r"“(.*?)”", body, re.S):
            if words(quoted) not in known:
                problems.append(f"exit status {code} quotes {words(quoted)!r}, which the program never prints")
    for p in problems:
        print("FAIL " + p)
    print(f"{len(messages)} messages, {len(problems)} problems")
    return 1 if problems else 0


sys.exit(main())
