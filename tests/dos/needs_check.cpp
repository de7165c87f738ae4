// The far memory the DOS build states for the show (INTRO_DOS_FAR_BYTES,
// platform/dos/CMakeLists.txt) is the WorkBuffer's: crt0 refuses a machine
// without that much free before the show allocates the buffer, so a figure
// short of it would let the show start and then fail.
#include "canvas/work_buffer.h"

static_assert(INTRO_DOS_FAR_BYTES == kWorkBufferBytes,
              "INTRO_DOS_FAR_BYTES in platform/dos/CMakeLists.txt is not the WorkBuffer's size");
