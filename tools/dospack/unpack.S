# The unpacking stub of the packed DOS programs (dospack.cpp writes it in
# front of and behind the packed stream; lzpack.h describes the stream).
#
# The packed .COM is: this entry, the stream, the decoder. At 100h the entry
# checks that the memory block DOS gave holds the unpacked image, the stream
# and decoder moved above it, and the stub's stack room; it moves stream and
# decoder up, so that the stream ends just far enough above the image's end
# that unpacking in place never overwrites a byte not yet read; the decoder,
# above the stream, writes the image at 100h, turns its calls' absolute
# targets back into displacements and jumps there. The PSP, the
# segment registers, SP (and the word DOS pushed there) and AX are as DOS
# left them. Its refusal names the unpacking, so that it can be told from
# the program's own memory check (same status).
#
# 8086 instructions only: the program's own processor check runs after it.
# The fields the packer fills in hold 0 here; the table at the end (not
# copied into the program) says where each lies.
        .code16
        .arch   i8086
        .text

.macro  FIELD name
\name = . - 2
.endm

start:
        push    %ax                     # AX holds the FCB drive flags
        mov     0x2, %ax                # the segment past the memory block
        mov     %cs, %bx
        sub     %bx, %ax
        mov     $0, %bx
        FIELD   need_paragraphs
        cmp     %bx, %ax
        jb      refuse
        # Stream and decoder move up over where they lie in the file: from
        # the top down.
        std
        mov     $0, %si
        FIELD   source_last
        mov     $0, %di
        FIELD   target_last
        mov     $0, %cx
        FIELD   move_length
        rep movsb
        cld
        mov     $0, %bx
        FIELD   decoder_address
        jmp     *%bx

refuse:
        mov     $(message - start + 0x100), %dx
        mov     $0x09, %ah              # write the text up to '$'
        int     $0x21
        mov     $0x4C08, %ax            # the status of the programs' own check
        int     $0x21
message:
        .ascii  "ERROR:  Not enough memory to unpack\r\n$"

# SI the stream, DI the image, BX its end, DL the flag bits (a marker bit
# below them), BP the last match's offset.
decoder:
        mov     $0, %si
        FIELD   stream_address
        mov     $0x100, %di
        mov     $0, %bx
        FIELD   image_end
        mov     $0x80, %dl              # the marker alone: the next bit reads a group
next:
        cmp     %bx, %di
        jae     done
        call    bit
        jc      match
        movsb                           # a literal
        jmp     next
match:
        call    gamma
        dec     %cx
        dec     %cx
        jz      copy                    # G(2): the last offset again
        dec     %cx                     # the offset's high byte
        mov     %cl, %ch
        lodsb
        mov     %al, %cl
        inc     %cx
        mov     %cx, %bp
copy:
        call    gamma                   # the length
        push    %si
        mov     %di, %si
        sub     %bp, %si
        rep movsb
        pop     %si
        jmp     next
done:
        # The calls back to their displacements (lzpack.h): for each 66h E8h
        # whose field ends within the image, the field less the address
        # behind it, and on behind the field.
        mov     $0xFF, %si
calls:
        inc     %si
        lea     6(%si), %ax             # the address behind a call here
        cmp     %bx, %ax
        ja      called
        cmpw    $0xE866, (%si)
        jne     calls
        sub     %ax, 2(%si)
        sbbw    $0, 4(%si)
        add     $5, %si
        jmp     calls
called:
        pop     %ax
        .byte   0xE9                    # jmp 100h
        .word   0
        FIELD   entry_jump

# The next flag bit into CF.
bit:
        add     %dl, %dl
        jnz     1f
        mov     (%si), %dl              # a new group; the marker comes in from CF
        inc     %si
        adc     %dl, %dl
1:      ret

# CX = G(v): 1, then for each bit: CX * 2 + the bit, while the bit after it is 1.
gamma:
        mov     $1, %cx
1:      call    bit
        adc     %cx, %cx
        call    bit
        jc      1b
        ret

# The table of fields (in lzpack.cpp's order), then their number.
        .word   decoder - start
        .word   need_paragraphs - start, source_last - start, target_last - start
        .word   move_length - start, decoder_address - start, stream_address - start
        .word   image_end - start, entry_jump - start
        .word   9
