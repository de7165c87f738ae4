// The once-per-frame pass that blurs the WorkBuffer one row upward and writes
// every result both back into the buffer and to VGA memory.
#pragma once

#include "canvas/work_buffer.h"

// The pass, then platform::endOfFrame(): the frame is on screen.
void flameBlurAndPresent(WorkBuffer buffer);

// The pass alone, row by row in lanes; bit-exact with the reference below for
// every byte value. It works on the rows in place: the back end's own pass
// where it has one (platform/fast_blur.h: DOS), through plain pointers where
// far memory is plain memory (the host); elsewhere it is
// flameBlurPassRowCopies.
void flameBlurPass(WorkBuffer buffer);

// The same pass through the row accessors: each row is read once into local
// storage and the results are written back a row at a time (the DOS form).
void flameBlurPassRowCopies(WorkBuffer buffer);

// The plain cell-by-cell pass, in place through farRead/farWrite: the
// definition the fast pass is checked and measured against.
void flameBlurReference(WorkBuffer buffer);
