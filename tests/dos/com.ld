OUTPUT_FORMAT(binary)
SECTIONS { . = 0x100; .text : { *(.text) } /DISCARD/ : { *(.note*) } }
