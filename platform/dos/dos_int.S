# DosError DosCall(DosRegisters *r), regparm(3): r arrives in EAX.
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
        movw    %ax, %bp                # the record (BP addresses SS, which is DS here)
        movw    12(%bp), %es
        movw    0(%bp), %ax
        movw    2(%bp), %bx
        movw    4(%bp), %cx
        movw    6(%bp), %dx
        movw    8(%bp), %si
        movw    10(%bp), %di
        pushw   %bp
        int     $0x21
        # The service, a resident program it passed control to, or the child
        # of an EXEC may leave the high word of ESP set; every ESP-relative
        # access of the compiled code would then fault on a 386.
        movzwl  %sp, %esp               # (movzx, pop and mov leave the carry alone)
        popw    %bp
        movw    %ax, 0(%bp)
        movw    %bx, 2(%bp)
        movw    %cx, 4(%bp)
        movw    %dx, 6(%bp)
        movw    %si, 8(%bp)
        movw    %di, 10(%bp)
        sbbl    %edx, %edx              # all ones when DOS set the carry, else 0
        movzwl  %ax, %eax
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
