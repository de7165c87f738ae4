/*
 * Defines the shared buffer handle that drawDotField and drawGlyph plot into.
 */
#include "effects/work_buffer.h"

WorkBuffer introWorkBuffer;
