# Entry of the .COM programs. DOS jumps to offset 100h with CS = DS = ES =
# SS = the PSP's segment and SP near the top of the segment. The linker
# script places this section first and defines the symbols used here.
        .code16gcc
        .section .text.entry, "ax", @progbits
        .globl  _start
_start:
        # The stack moves down to the program's own area, so that the memory
        # block can be shrunk to image + .bss + stack (+ environment copy).
        mov     $__stack_top, %sp
        # The compiled code addresses the stack through ESP.
        movzwl  %sp, %esp
        cld
        # DOS does not clear memory: zero .bss.
        mov     $__bss_start, %di
        mov     $__bss_end, %cx
        sub     %di, %cx
        xor     %al, %al
        rep stosb
        # Never returns: it ends the process through function 4Ch (a 32-bit
        # ret would pop 4 bytes that DOS never pushed).
        call    DosStart
        hlt
        .section .note.GNU-stack, "", @progbits
