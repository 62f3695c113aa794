#!/usr/bin/env python3
"""Wraps the linked image into KOLVEX.EXE: an MZ header that loads the code
segment at CS:0 and points SS:SP at the top of the data segment, which the
header's minimum allocation makes 64 KiB. Refuses an image whose code passes
64 KiB, or whose table of widest images (limits.h) is not exactly what the
heap it leaves allows: each limit must fit, and one byte more must not.
The stack's size and the heap each limit needs come from symbols the
program exports (limits.cpp).

    make_exe.py IMAGE.elf IMAGE.bin KOLVEX.EXE [NM]
"""
import struct
import subprocess
import sys

elf, binary, out = sys.argv[1], sys.argv[2], sys.argv[3]
nm = sys.argv[4] if len(sys.argv) > 4 else "i686-linux-gnu-nm"
symbols = {}
for line in subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout.splitlines():
    parts = line.split()
    if len(parts) == 3:
        symbols[parts[2]] = int(parts[0], 16)
code, data_load, bss_end = symbols["__code_bytes"], symbols["__data_load"], symbols["__bss_end"]
data_bytes, bss_start = symbols["__data_bytes"], symbols["__bss_start"]
stack = symbols["kolvex_dos_stack_bytes"]
with open(binary, "rb") as f:
    image = f.read()
segment = 0x10000
# As the allocator sets itself up: from .bss's end, in steps of four, to the stack.
heap_start = (bss_end + 3) & ~3
room = (segment - stack - heap_start) & ~3
problems = []
if code > segment:
    problems.append(f"the code is {code} bytes, more than a segment's {segment}")
limits = []
for planes in (1, 2, 3, 4):
    widest = symbols[f"kolvex_dos_widest_{planes}"]
    heap, past = symbols[f"kolvex_dos_heap_{planes}"], symbols[f"kolvex_dos_heap_past_{planes}"]
    buffer_past = symbols[f"kolvex_dos_buffer_past_{planes}"]
    if heap > room:
        problems.append(f"{planes} plane(s) at BytesPerLine {widest} need {heap} bytes of heap, {room} are left")
    elif buffer_past and past <= room:
        problems.append(f"{planes} plane(s): BytesPerLine {widest + 1} fits as well ({past} <= {room}): "
                        "the table in limits.h is out of date")
    limits.append(f"{planes}: {widest} ({heap})")
if problems:
    sys.exit("make_exe.py: " + "; ".join(problems))
paragraphs = (data_load + segment - len(image) + 15) // 16
size = 32 + len(image)
header = struct.pack("<2s13H", b"MZ", size % 512, (size + 511) // 512, 0, 2, paragraphs, paragraphs,
                     data_load // 16, 0xFFFE, 0, 0, 0, 0x1C, 0)
with open(out, "wb") as f:
    f.write(header.ljust(32, b"\0") + image)
# DOS gives the program its PSP, the code and the whole data segment.
memory = 256 + data_load + segment
print(f"{out}: {32 + len(image)} bytes; code {code} bytes; data segment: read-only data and data {data_bytes}, "
      f".bss {bss_end - bss_start}, heap {room}, stack {stack} bytes; conventional memory {memory} bytes; "
      f"widest BytesPerLine by planes (heap needed): {', '.join(limits)}")
# The same sizes for the docs' figures (tests/docs/figures.py, from dos.sh).
with open(out + ".figures", "w") as f:
    f.write(f"code={code} data={data_bytes + bss_end - bss_start} memory={memory}\n")
