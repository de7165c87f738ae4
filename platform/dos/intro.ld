/* Tiny-model .COM: one 64 KB segment, CS = DS = ES = SS, loaded at 100h.
 * Linked to ELF (for nm, objdump and the map), then objcopy -O binary. The
 * file holds .text .rodata .init_array .data; .bss and the stack follow in
 * memory only. */
OUTPUT_FORMAT(elf32-i386)
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The memory budget: the stack's size (ld --defsym=STACK_SIZE=..., given
 * before -T) and the space a program keeps free for what comes next
 * (__free_reserve) come from the build, the intro's from
 * platform/dos/CMakeLists.txt (docs/architecture.md, DOS memory budget).
 * The stack's top may reach FFF0h: SP stays 16-bit, the block whole
 * paragraphs. */
__stack_size = DEFINED(STACK_SIZE) ? STACK_SIZE : 0x2000;
PROVIDE(__free_reserve = 0);
__segment_end = 0xFFF0;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))            /* the entry must be at 100h */
        *(.text.unlikely .text.unlikely.*)
        *(.text.startup .text.startup.*)
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    }
    .data : { *(.data .data.*) }
    __image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    . = ALIGN(16);
    __stack_bottom = .;
    . = . + __stack_size;
    __stack_top = .;
    __paras = (__stack_top + 15) / 16;   /* paragraphs from the PSP on */
    /* What crt0.S checks besides: a program declares the far memory it will
     * allocate, in paragraphs, in how many blocks, and whether it needs a
     * VGA (the intro: platform/dos/CMakeLists.txt). Each block has DOS's
     * 16-byte header; one free block holds them all, one behind the other,
     * when it has __far_request paragraphs. */
    PROVIDE(__far_paragraphs = 0);
    PROVIDE(__far_blocks = __far_paragraphs > 0 ? 1 : 0);
    PROVIDE(__needs_vga = 0);
    __far_request = __far_blocks > 0 ? __far_paragraphs + __far_blocks - 1 : 0;
    __memory_paragraphs = __paras + __far_paragraphs + __far_blocks;
    /* The figure the message and the release texts give is what must be free
     * before the program is started: DOS first copies the environment for it
     * out of the same free memory (DOSBox's, or a plain boot's, is under
     * 512 bytes), so the figure leaves room for that copy and its header. */
    __environment_paragraphs = 32;
    __memory_kb = (__memory_paragraphs + __environment_paragraphs + 1 + 63) / 64;
    ASSERT(__stack_top <= __segment_end,
           "image + .bss + stack exceed the 64 KB segment of a .COM (docs/architecture.md, DOS memory budget)")
    /* What is left of the segment; tests/dos/check_memory_budget.py holds it
     * against __free_reserve. */
    __segment_free = __segment_end - __stack_top;

    /* Must stay empty: anything here means code was built as PIC. */
    .got      : { *(.got) *(.igot .igot.*) *(.got.plt) *(.igot.plt) }
    .iplt     : { *(.iplt) }
    .rel.dyn  : { *(.rel.*) }
    ASSERT(SIZEOF(.got) == 0 && SIZEOF(.iplt) == 0 && SIZEOF(.rel.dyn) == 0,
           "GOT, PLT or relocations present: some code was compiled as PIC")

    /DISCARD/ : {
        *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr)
        *(.fini_array .fini_array.* .dtors .dtors.*)
    }
}
