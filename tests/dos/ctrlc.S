// CTRLC.COM, for the tests only: stays resident and, a given number of
// timer ticks after it was started (about 18 a second), puts Ctrl-C into
// the keyboard buffer as a key press would (int 16h, AH=05h), once.
// Built with BIOS_BREAK defined, as CTRLBRK.COM, it presses Ctrl-Break as
// a BIOS delivers it instead: the break flag (bit 7 of 0040:0071) set,
// 0000h in the keyboard buffer, then int 1Bh.
//
//   CTRLC [TICKS]      (default 18)
//   CTRLBRK [TICKS]
        .code16
        .section .text
        .globl _start
_start:
        jmp install

ticks:  .word 18
old1c:  .long 0

tick:
        pushf
        lcall *%cs:old1c
        cmpw $0, %cs:ticks
        je 1f
        decw %cs:ticks
        jnz 1f
        push %ax
        push %cx
#if defined(BIOS_BREAK)
        push %ds
        mov $0x40, %ax
        mov %ax, %ds
        orb $0x80, 0x71              // the BIOS's break flag
        pop %ds
        mov $0x05, %ah
        xor %cx, %cx                 // the key a BIOS puts in the buffer for Ctrl-Break
        int $0x16
        int $0x1b
#else
        mov $0x05, %ah
        mov $0x2E03, %cx             // scan code of C, ASCII 3: Ctrl-C
        int $0x16
#endif
        pop %cx
        pop %ax
1:      iret

install:
        // The ticks from the command tail (decimal), if any.
        mov $0x81, %si
        xor %bx, %bx
        xor %dx, %dx
2:      lodsb
        cmp $' ', %al
        je 2b
3:      cmp $'0', %al
        jb 4f
        cmp $'9', %al
        ja 4f
        sub $'0', %al
        mov %bx, %cx
        shl $1, %bx
        shl $3, %cx
        add %cx, %bx                 // bx *= 10
        xor %ah, %ah
        add %ax, %bx
        inc %dx
        lodsb
        jmp 3b
4:      test %dx, %dx
        jz 5f
        mov %bx, ticks
5:      mov $0x351C, %ax             // the timer's old handler
        int $0x21
        mov %bx, old1c
        mov %es, old1c + 2
        mov $0x251C, %ax
        mov $tick, %dx
        int $0x21
        mov $install, %dx            // resident up to here
        add $15, %dx
        shr $4, %dx
        mov $0x3100, %ax
        int $0x21
