# Entry of the .COM programs. DOS jumps to offset 100h with CS = DS = ES =
# SS = the PSP's segment and SP near the top of the segment (or of the memory
# block, when DOS gave less than 64 KiB). The linker script places this
# section first and defines the symbols used here.
#
# Nothing is written before two checks have passed: the processor is a 386
# or later, and the memory block DOS gave holds image, .bss and stack. When
# either fails, one line goes out and the program ends with status 8,
# leaving memory as it found it (DOS frees the block at the exit).
#undef i386  /* the preprocessor's, not the assembler's architecture name */

        .equ    DosPrintText, 0x09      # int 21h: write the text at DX up to '$'
        .equ    DosExit, 0x4C           # int 21h: end with the status in AL
        .equ    RefusedStatus, 8        # the programs' status when they cannot start
        .section .text.entry, "ax", @progbits
        .globl  _start
        .globl  StartRefused

        # Up to the 386 check, the code must run on an 8086: the assembler
        # refuses any later instruction here.
        .code16
        .arch   i8086
_start:
        # Flags bits 12-15 are always set on an 8086, 8088 and 186, and
        # always clear on a 286 in real mode; a 386 keeps bit 15 clear and
        # lets a program set bits 12-14 (bit 14 at least in virtual-8086
        # mode). Interrupts stay off until the flags are back.
        pushf                           # the flags as DOS left them
        mov     $0x7000, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        popf
        and     $0xF0, %ah
        jz      .LnotA386
        js      .LnotA386

        # The memory block ends at the segment in PSP offset 2; it must hold
        # everything up to the top of the stack.
        mov     0x2, %ax
        mov     %cs, %bx
        sub     %bx, %ax
        cmp     $__start_paragraphs, %ax
        jb      StartRefused

        .arch   i386
        .code16gcc
        # The stack moves down to the program's own area, so that the memory
        # block can be shrunk to image + .bss + stack (+ environment copy).
        mov     $__stack_top, %sp
        # The compiled code addresses the stack through ESP.
        movzwl  %sp, %esp
        cld
        # DOS does not clear memory: zero .bss, four bytes a step (the
        # emulators and the 386 take each step of a rep about equally long).
        # Up to 3 bytes past its end are the stack's, not yet in use.
        mov     $__bss_start, %di
        mov     $__bss_dwords, %cx
        xor     %eax, %eax
        rep stosl
        # Never returns: it ends the process through function 4Ch (a 32-bit
        # ret would pop 4 bytes that DOS never pushed).
        call    DosStart
        hlt

        .code16
        .arch   i8086
.LnotA386:
        mov     $.LneedA386, %dx
        jmp     .Lrefuse
# Also called from the start-up code in C when the environment copy does not
# fit: ends the process with status 8 after its one line.
StartRefused:
        mov     $.LnotEnoughMemory, %dx
.Lrefuse:
        mov     $DosPrintText, %ah
        int     $0x21
        mov     $(DosExit << 8 | RefusedStatus), %ax
        int     $0x21

.LneedA386:
        .ascii  "ERROR:  This program needs an 80386 or later processor\r\n$"
.LnotEnoughMemory:
        .ascii  "ERROR:  Not enough memory\r\n$"

        .section .note.GNU-stack, "", @progbits
