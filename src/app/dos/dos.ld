/* KOLVEX.EXE's two segments. The code segment starts the image at offset
   0, the start code first; the data segment (read-only data, data, the
   constructors' table, then .bss, the heap and the stack) starts at the
   next paragraph with offsets from 0 again, so that DS = SS names it and
   every data address is an offset in it. make_exe.py writes the MZ header
   from the symbols below. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)
SECTIONS
{
  .text 0 : AT(0) { *(.start) *(.text .text.*) }
  __code_bytes = SIZEOF(.text);
  .data 0 : AT(ALIGN(SIZEOF(.text), 16))
  {
    *(.rodata .rodata.*)
    . = ALIGN(4);
    __init_array_start = .;
    KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array .ctors))
    __init_array_end = .;
    *(.data .data.*)
  }
  __data_load = LOADADDR(.data);
  __data_bytes = SIZEOF(.data);
  .bss (NOLOAD) : { __bss_start = .; *(.bss .bss.*) *(COMMON) . = ALIGN(4); __bss_end = .; }
  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gcc_except_table*) *(.fini_array*) }
}
