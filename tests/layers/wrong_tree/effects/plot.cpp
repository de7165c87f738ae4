#include "canvas/work_buffer.h"
#include "shell/intro.h"
