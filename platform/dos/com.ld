/* Tiny-model .COM: one segment, the image loaded at 100h behind the PSP.
   Layout: the entry, code, constants, data (the file's bytes), then .bss,
   then the stack; the start-up code shrinks the memory block to end at
   __stack_top (plus the environment copy it puts there). */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)

/* Measured in DOSBox (stack filled with zeros, untouched bytes counted at
   exit): kitlevel uses about 620 bytes, lodrant about 740 with EXEC, ravvel
   about 530; there is no recursion. The rest is margin for interrupt
   handlers, which run on the program's stack. The start-up code puts a
   guard word at the bottom and the exit checks it. */
STACK_SIZE = 2048;

/* The largest .COM image: one 64 KiB segment less the PSP in front of it. */
COM_IMAGE_LIMIT = 0xFF00;

SECTIONS
{
    . = 0x100;
    /* The 386 needs no alignment of code or data: SUBALIGN(1) drops the
       padding GCC asks for between functions, tables and strings: bytes
       of memory that the programs would need for nothing. */
    .text : SUBALIGN(1) {
        KEEP(*(.text.entry))
        *(.text.startup .text.startup.*)
        *(.text .text.*)
    }
    .rodata . : SUBALIGN(1) { *(.rodata .rodata.*) }
    .data . : SUBALIGN(1) { *(.data .data.*) }
    /* Nothing runs static constructors or destructors: shared code has none. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.* .fini_array .fini_array.* .dtors .dtors.*) }
    __image_end = .;

    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    /* The start-up code zeroes .bss four bytes at a time. */
    __bss_dwords = (__bss_end - __bss_start + 3) / 4;
    . = ALIGN(16);
    __stack_bottom = .;
    . += STACK_SIZE;
    __stack_top = .;
    /* What the start-up code needs of the memory block DOS gives, PSP
       included, in paragraphs. */
    __start_paragraphs = (__stack_top + 15) / 16;

    /DISCARD/ : { *(.eh_frame .eh_frame.* .comment .note .note.*) }
}

ASSERT(__image_end <= COM_IMAGE_LIMIT, "the .COM image is larger than FF00h bytes")
ASSERT(SIZEOF(.init_array) == 0, "static constructors and destructors are not supported")
ASSERT(__stack_top % 16 == 0, "the stack's top must be a paragraph boundary")
ASSERT(__stack_top <= 0xF000, "image, .bss and stack leave no room in the segment")
