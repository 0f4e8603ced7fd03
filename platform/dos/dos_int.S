# int DosCall(DosRegisters *r), regparm(3): r arrives in EAX.
# The one place that issues int 21h for the platform layer: loads AX..DI and
# ES from the record, calls DOS, stores the registers back, and turns the
# carry flag into the result (0, or the error code DOS left in AX).
        .code16gcc
        .section .text.DosCall, "ax", @progbits
        .globl  DosCall
DosCall:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    %eax, %ebp              # ebp addresses SS, which is DS here
        movw    12(%ebp), %es
        movw    0(%ebp), %ax
        movw    2(%ebp), %bx
        movw    4(%ebp), %cx
        movw    6(%ebp), %dx
        movw    8(%ebp), %si
        movw    10(%ebp), %di
        pushl   %ebp
        int     $0x21
        popl    %ebp                    # (pop and mov leave the carry alone)
        movw    %ax, 0(%ebp)
        movw    %bx, 2(%ebp)
        movw    %cx, 4(%ebp)
        movw    %dx, 6(%ebp)
        movw    %si, 8(%ebp)
        movw    %di, 10(%ebp)
        sbbl    %eax, %eax              # -1 when DOS set the carry, else 0
        movzwl  0(%ebp), %edx
        andl    %edx, %eax
        # The compiler's string instructions take ES = DS for granted.
        pushw   %ds
        popw    %es
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
        .section .note.GNU-stack, "", @progbits
