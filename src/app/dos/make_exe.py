#!/usr/bin/env python3
"""Wraps the linked image into KOLVEX.EXE: an MZ header that loads the code
segment at CS:0 and points SS:SP at the top of the data segment, which the
header's minimum allocation makes 64 KiB. Refuses an image whose code passes
64 KiB, or whose data segment cannot hold, beside its data and the stack,
the heap that the widest one-plane image needs.

    make_exe.py IMAGE.elf IMAGE.bin HEAP_BYTES STACK_BYTES KOLVEX.EXE
"""
import struct
import subprocess
import sys

elf, binary, heap, stack, out = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
nm = sys.argv[6] if len(sys.argv) > 6 else "i686-linux-gnu-nm"
symbols = {}
for line in subprocess.run([nm, elf], check=True, capture_output=True, text=True).stdout.splitlines():
    parts = line.split()
    if len(parts) == 3:
        symbols[parts[2]] = int(parts[0], 16)
code, data_load, bss_end = symbols["__code_bytes"], symbols["__data_load"], symbols["__bss_end"]
with open(binary, "rb") as f:
    image = f.read()
segment = 0x10000
problems = []
if code > segment:
    problems.append(f"the code is {code} bytes, more than a segment's {segment}")
if bss_end + heap + stack > segment:
    problems.append(f"the data segment cannot hold data and .bss ({bss_end}), the heap a line of 65,536 pixels "
                    f"needs ({heap}) and the stack ({stack}): {bss_end + heap + stack} > {segment}")
if problems:
    sys.exit("make_exe.py: " + "; ".join(problems))
paragraphs = (data_load + segment - len(image) + 15) // 16
size = 32 + len(image)
header = struct.pack("<2s13H", b"MZ", size % 512, (size + 511) // 512, 0, 2, paragraphs, paragraphs,
                     data_load // 16, 0xFFFE, 0, 0, 0, 0x1C, 0)
with open(out, "wb") as f:
    f.write(header.ljust(32, b"\0") + image)
print(f"{out}: code {code} bytes, data and .bss {bss_end} bytes, heap room {segment - stack - bss_end} bytes "
      f"(a line of 65,536 pixels needs {heap}), stack {stack} bytes")
