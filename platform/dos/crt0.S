/* Start-up code and the interrupt entry of the DOS build (tiny-model .COM).
 *
 * Start-up checks the machine before anything else: a 386 or later with an
 * x87 (every program here is 386 code), a VGA if the program asks for one
 * (__needs_vga), and free memory for the program and the far memory it will
 * allocate (__far_paragraphs in __far_blocks blocks); intro.ld works out the
 * figure in KB the message gives. A refusal prints a line and exits with a non-zero status,
 * the screen and the machine as they were.
 *
 * Plain .code16 with every operand size written out. The C++ side is built by
 * g++ -m16 (.code16gcc): its calls push 4-byte return addresses and return
 * with retl, so we call into it with calll. It assumes CS = DS = ES = SS,
 * DF = 0 and addresses locals through the full ESP, so ESP[31:16] must be 0.
 */
        .code16
        .section .text.start,"ax",@progbits
        .globl  _start
_start:
        /* DOS enters a .COM with CS = DS = ES = SS = the PSP, IP = 100h. */
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        cld
        /* The machine first, before anything touches the screen or the
         * hardware. Up to the CPU check this is 8086 code. */
        call    check_386_with_x87
        jc      .Lno_386_with_x87
cpu_checked:                            /* 8086 code ends here (tests/dos/check_8086_start.sh) */
        movw    $__needs_vga, %ax
        testw   %ax, %ax
        jz      1f
        movw    $0x1a00, %ax            /* video BIOS: display combination */
        int     $0x10
        cmpb    $0x1a, %al              /* function supported: a VGA-class BIOS */
        jne     .Lno_vga
        cmpb    $0x07, %bl              /* active display: VGA with a mono */
        je      1f
        cmpb    $0x08, %bl              /* or a colour monitor */
        jne     .Lno_vga
1:
        /* PSP:0002 is the first paragraph past our block: does the block hold
         * image + .bss + stack? */
        movw    0x0002, %ax
        movw    %cs, %bx
        subw    %bx, %ax
        cmpw    $__paras, %ax
        jb      .Lno_memory
        cli
        movw    %bx, %ss
        movl    $__stack_top, %esp      /* a 32-bit load clears ESP[31:16] */
        sti
        /* A .COM owns all free memory: shrink the block to what we use so that
         * function 48h can hand out the WorkBuffer. ES = PSP. */
        movw    $__paras, %bx
        movb    $0x4a, %ah
        int     $0x21
        jc      .Lno_memory
        /* And is there a free block for the far memory the program needs? */
        movw    $__far_request, %cx
        jcxz    2f
        movw    $0xffff, %bx            /* more than DOS has: BX = the largest block */
        movb    $0x48, %ah
        int     $0x21
        cmpw    %cx, %bx
        jb      .Lno_far_memory
2:
        /* DOS does not clear what follows the file image. */
        movw    $__bss_start, %di
        movw    $__bss_end, %cx
        subw    %di, %cx
        xorb    %al, %al
        rep     stosb
        fninit                          /* x87 control word 037Fh: exceptions masked */
        xorl    %eax, %eax
        xorl    %ebx, %ebx
        xorl    %ecx, %ecx
        xorl    %edx, %edx
        xorl    %esi, %esi
        xorl    %edi, %edi
        xorl    %ebp, %ebp
        calll   dosStart                /* constructors, introMain; AL = status */
        movb    $0x4c, %ah
        int     $0x21

/* Each refusal: one line (two for memory) on standard output, the exit status
 * in AL, nothing else changed. 8086 code: the first may run on one. */
refusals:
.Lno_386_with_x87:
        movw    $.Lno_386_text, %dx
        movb    $1, %al
        jmp     .Lrefuse
.Lno_vga:
        movw    $.Lno_vga_text, %dx
        movb    $1, %al
        jmp     .Lrefuse
.Lno_far_memory:
        movb    $1, %al
        jmp     .Lrefuse_memory
.Lno_memory:
        movb    $0xff, %al
.Lrefuse_memory:
        /* The figure: program block, far memory and its block headers, in KB. */
        pushw   %ax
        movw    $__memory_kb, %ax
        movw    $.Lmemory_kb_end, %di
        movw    $10, %bx
3:      xorw    %dx, %dx
        divw    %bx
        addb    $0x30, %dl            /* '0' */
        decw    %di
        movb    %dl, (%di)
        testw   %ax, %ax
        jnz     3b
        movw    $.Lmemory_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    %di, %dx
        popw    %ax
.Lrefuse:
        pushw   %ax
        movb    $0x09, %ah
        int     $0x21
        popw    %ax
        movb    $0x4c, %ah
        int     $0x21

/* CF clear on a 386 or later with an x87 in use. 8086 code up to the 386
 * test: FLAGS bits 12-15 always read set on an 8086 or 80186, always clear
 * on an 80286 in real mode; a 386 keeps what is written. */
check_386_with_x87:
        pushf
        popw    %ax
        movw    %ax, %dx                /* the flags as they were */
        andw    $0x0fff, %ax
        pushw   %ax
        popf
        pushf
        popw    %ax
        andw    $0xf000, %ax
        cmpw    $0xf000, %ax
        je      .Lnot_386
        movw    %dx, %ax
        orw     $0x7000, %ax            /* NT and IOPL */
        pushw   %ax
        popf
        pushf
        popw    %ax
        pushw   %dx
        popf
        testw   $0x7000, %ax
        jnz     x87_probe
.Lnot_386:
        stc
        ret
x87_probe:                              /* a 386 from here on */
        /* A 386 without an x87, or one that emulates it (CR0.EM, which would
         * trap every x87 instruction), fails here. smsw is not privileged. */
        smsw    %ax
        testb   $0x04, %al
        jnz     .Lnot_386
        fninit
        movw    $0x5a5a, .Lx87_word
        fnstsw  .Lx87_word              /* no x87: the word stays as it was */
        cmpb    $0, .Lx87_word
        jne     .Lnot_386
        fnstcw  .Lx87_word
        movw    .Lx87_word, %ax
        andw    $0x103f, %ax
        cmpw    $0x003f, %ax            /* the control word fninit sets */
        jne     .Lnot_386
        clc
        ret

        .data
.Lx87_word:
        .word   0
.Lno_386_text:
        .ascii  "This intro needs a 386 or better with a maths coprocessor.\r\n$"
.Lno_vga_text:
        .ascii  "This intro needs a VGA adapter.\r\n$"
.Lmemory_text:
        .ascii  "Not enough free conventional memory: the intro needs $"
        .ascii  "     "                  /* the figure's digits, written right to left */
.Lmemory_kb_end:
        .ascii  " KB.\r\n"
        .ascii  "Unload resident programs or use a larger DOS memory size, then try again.\r\n$"

/* ------------------------------------------------------------------------
 * Ctrl+Break and Ctrl+C while the intro runs (interrupt_entries.h): the
 * BIOS's keyboard handler calls INT 1Bh on Ctrl+Break, which only raises a
 * flag for the key poll; DOS calls INT 23h when it finds a Ctrl+C, and an
 * iret tells it to carry on. Both touch nothing else. */
        .text
        .globl  dosBreakEntry
dosBreakEntry:
        movb    $1, %cs:dosBreakPressed
        iret
        .globl  dosControlCEntry
dosControlCEntry:
        iret

        .data
        .globl  dosBreakPressed
dosBreakPressed:
        .byte   0

/* ------------------------------------------------------------------------
 * Interrupt entry for the handler given to bindInterruptHandler.
 * It may interrupt DOS or the BIOS on their own stacks, with any segment
 * registers, so it saves every register the C++ code may touch (FS is the
 * far-memory segment of the interrupted code), loads our segment and switches
 * to a private stack with a clean 32-bit ESP. The handler sends its own
 * end-of-interrupt; interrupts stay disabled throughout. */
        .text
        .globl  dosInterruptEntry
dosInterruptEntry:
        pushal
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movw    %cs, %ax
        movw    %ax, %ds
        movw    %ax, %es
        movw    %ss, %bx
        movl    %esp, %ecx
        movw    %ax, %ss                /* mov ss holds off interrupts for one instruction */
        movl    $dosInterruptStackTop, %esp
        pushw   %bx                     /* interrupted SS:ESP */
        pushl   %ecx
        cld
        calll   dosTimerInterrupt       /* the clock's count, then the bound handler */
        popl    %ecx
        popw    %bx
        movw    %bx, %ss
        movl    %ecx, %esp
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popal
        iret

        .section .bss.interrupt_stack,"aw",@nobits
        .balign 16
        .space  1024
        .globl  dosInterruptStackTop
dosInterruptStackTop:

        .section .note.GNU-stack,"",@progbits
