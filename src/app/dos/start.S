// The program's first instructions under DOS, and its interrupt entry
// points. DOS loads the MZ image with CS at the code and SS:SP at the top
// of the data segment (see make_exe.py); DS and ES still name the PSP.
//
// Until the processor is known to be a 386, only 8086 instructions: an
// older one gets a message and exit code 4 instead of a crash. So does a DOS
// older than 3.0.
        .code16
        .section .start, "ax"
        .globl _start
_start:
        // A 386? The 8086 keeps flags 12 to 15 set, the 286 (in real mode)
        // clear; only from the 386 on can bits 12 to 14 be set and cleared.
        pushf
        pop %ax
        and $0x0fff, %ax
        push %ax
        popf
        pushf
        pop %ax
        and $0xf000, %ax
        cmp $0xf000, %ax
        je .Ltoo_old
        mov $0x7000, %ax
        push %ax
        popf
        pushf
        pop %ax
        test $0x7000, %ax
        jz .Ltoo_old
        // DOS 3.0 or later.
        mov $0x30, %ah
        int $0x21
        cmp $3, %al
        jb .Ltoo_old

        // Zero .bss in the data segment (SS), then copy the command tail
        // there from the PSP (still in DS), then make DS ours.
        mov %ds, %bx                 // the PSP's segment
        mov %ss, %ax
        mov %ax, %es
        cld
        mov $__bss_start, %di
        mov $__bss_end, %cx
        sub %di, %cx
        xor %al, %al
        rep stosb
        mov $0x80, %si
        mov $dos_command_tail, %di
        mov $128, %cx
        rep movsb
        mov %ss, %ax
        mov %ax, %ds
        mov %ax, %cs:dos_data_segment
        mov %bx, dos_psp_segment

        // Memory beyond the data segment goes back to DOS: keep the
        // paragraphs from the PSP to the data segment, and its 64 KiB.
        mov %bx, %es
        mov %ss, %ax
        sub %bx, %ax
        add $0x1000, %ax
        mov %ax, %bx
        mov $0x4a, %ah
        int $0x21
        mov %ds, %ax
        mov %ax, %es

        // The program: 32-bit calls, as the compiler makes them.
        movzwl %sp, %esp
        calll dos_start
        push %eax                    // the exit code
        calll dos_unhook_break
        pop %eax
        mov $0x4c, %ah
        int $0x21

.Ltoo_old:
        push %cs
        pop %ds
        mov $.Lold_message, %dx
        mov $0x09, %ah
        int $0x21
        mov $0x4c04, %ax
        int $0x21
.Lold_message:
        .ascii "\r\nKolvex braucht einen 386er und DOS 3.0 oder neuer.\r\n$"

// Ctrl-C and Ctrl-Break: DOS calls int 23h on our own stack; the handler
// in C takes the output back and ends the process, never returning.
        .text
        .globl dos_break_entry
dos_break_entry:
        mov %cs:dos_data_segment, %ax
        mov %ax, %ds
        mov %ax, %es
        movzwl %sp, %esp
        calll dos_on_break
        iret

// Ctrl-Break as a BIOS delivers it: int 1Bh, called from the keyboard's
// interrupt, where no DOS call may be made. It is only noted here, and the
// run looks at the note between rows (dos_take_break), as it looks for a
// waiting Ctrl-C. The vector is the program's own from dos_hook_break to
// dos_unhook_break, which every way out of the program calls: DOS restores
// int 22h to 24h at the exit, but not this one. The old vector and the
// notes are kept here in the code segment, since the data segment has no
// byte to spare (every byte there is a byte less for the widest image).
        .globl dos_ctrl_break_entry
dos_ctrl_break_entry:
        movb $1, %cs:.Lbreak_noted
        iret

        .globl dos_hook_break
dos_hook_break:
        push %es
        push %ebx
        mov $0x351B, %ax             // the vector as it is
        int $0x21
        mov %bx, %cs:.Lold_1b
        mov %es, %cs:.Lold_1b + 2
        push %ds
        push %cs
        pop %ds
        mov $dos_ctrl_break_entry, %dx
        mov $0x251B, %ax
        int $0x21
        pop %ds
        movb $1, %cs:.Lhooked
        pop %ebx
        pop %es
        retl

        .globl dos_unhook_break
dos_unhook_break:
        cmpb $0, %cs:.Lhooked
        je 1f
        push %ds
        lds %cs:.Lold_1b, %dx
        mov $0x251B, %ax
        int $0x21
        pop %ds
        movb $0, %cs:.Lhooked
1:      retl

// 1 once after a Ctrl-Break, else 0.
        .globl dos_take_break
dos_take_break:
        xor %eax, %eax
        xchgb %al, %cs:.Lbreak_noted
        retl

.Lbreak_noted:
        .byte 0
.Lhooked:
        .byte 0
.Lold_1b:
        .long 0

// A critical error (a disk that fails, a drive not ready): Fail where DOS
// allows it, else Ignore, and the error is noted; never the prompt
// "Abort, Retry, Fail?".
        .globl dos_critical_entry
dos_critical_entry:
        push %ds
        push %bx
        mov %cs:dos_data_segment, %bx
        mov %bx, %ds
        movb $1, dos_critical_error
        pop %bx
        pop %ds
        test $0x08, %ah              // Fail allowed?
        jz 1f
        mov $3, %al
        iret
1:      mov $0, %al                  // Ignore
        iret

        .globl dos_data_segment
dos_data_segment:
        .word 0

        .section .note.GNU-stack, "", @progbits
