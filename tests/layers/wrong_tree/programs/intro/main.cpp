#include "frontend/frame_rate.h"
#include "programs/amdtool/commands.h"
