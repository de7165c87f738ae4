/* For BREAKVEC.COM (break_vectors.cpp): an INT 16h hook that notes, at the
 * program's 100th call of function 01h (its key poll asks the keyboard BIOS
 * whether a key waits, once a frame: the show is running), the INT 1Bh and
 * 23h vectors and the caller's code segment; then the BIOS as before. And
 * EXEC (function 4B00h), keeping our SS:ESP, which DOS versions before 3 did
 * not. */
        .code16
        .text
        .globl  breakVectorsHook
breakVectorsHook:
        cmpb    $0x01, %ah
        jne     2f
        cmpw    $100, %cs:hookPolls
        jae     2f
        incw    %cs:hookPolls
        cmpw    $100, %cs:hookPolls
        jne     2f
        pushw   %bp
        movw    %sp, %bp
        pushw   %ax
        pushw   %ds
        movw    4(%bp), %ax             /* [bp+2] the caller's IP, [bp+4] its CS */
        movw    %ax, %cs:seenCallerSegment
        xorw    %ax, %ax
        movw    %ax, %ds                /* the vector table */
        movw    0x1b * 4, %ax
        movw    %ax, %cs:seenBreakVector
        movw    0x1b * 4 + 2, %ax
        movw    %ax, %cs:seenBreakVector + 2
        movw    0x23 * 4, %ax
        movw    %ax, %cs:seenControlCVector
        movw    0x23 * 4 + 2, %ax
        movw    %ax, %cs:seenControlCVector + 2
        popw    %ds
        popw    %ax
        popw    %bp
2:      ljmp    *%cs:previousInt16

/* int execProgram(const char* path, const void* parameterBlock), from C++
 * (calll, 4-byte arguments): 0, or DOS's error code. */
        .globl  execProgram
execProgram:
        pushal
        pushw   %ds
        pushw   %es
        movl    40(%esp), %edx          /* return address, pushal, DS and ES before it */
        movl    44(%esp), %ebx
        movl    %esp, %cs:savedEsp
        movw    %ss, %cs:savedSs
        movw    %ds, %ax
        movw    %ax, %es
        movw    $0x4b00, %ax
        int     $0x21
        jc      3f
        xorw    %ax, %ax
3:      cli
        movw    %cs:savedSs, %ss
        movl    %cs:savedEsp, %esp
        sti
        movw    %ax, %cs:execStatus
        popw    %es
        popw    %ds
        popal
        movzwl  %cs:execStatus, %eax
        retl

        .data
        .globl  previousInt16, hookPolls, seenCallerSegment, seenBreakVector, seenControlCVector
previousInt16:          .long   0
hookPolls:              .word   0
seenCallerSegment:      .word   0
seenBreakVector:        .long   0
seenControlCVector:     .long   0
savedEsp:               .long   0
savedSs:                .word   0
execStatus:             .word   0

        .section .note.GNU-stack,"",@progbits
