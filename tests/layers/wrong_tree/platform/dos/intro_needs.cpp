#include "canvas/work_buffer.h"
