/*
 * Defines the shared buffer handle, whose segment is zero until assigned.
 */
#include "canvas/work_buffer.h"

WorkBuffer introWorkBuffer;
