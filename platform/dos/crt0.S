/* Start-up code and the interrupt entry of the DOS build (tiny-model .COM).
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
        cld
        /* A .COM owns all free memory: shrink the block to what we use so that
         * function 48h can hand out the WorkBuffer. ES = PSP. */
        movw    $__paras, %bx
        movb    $0x4a, %ah
        int     $0x21
        jc      .Lno_memory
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
.Lno_memory:
        movw    $.Lno_memory_text, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4cff, %ax
        int     $0x21
.Lno_memory_text:
        .ascii  "Not enough free conventional memory: the intro needs about 130 KB.\r\n"
        .ascii  "Unload resident programs or use a larger DOS memory size, then try again.\r\n$"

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
#ifdef INTRO_SPEED_BUILD
        calll   dosSpeedInterrupt       /* counts PIT clocks, then calls the handler */
#else
        calll   *dosBoundHandler
#endif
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
