#include "frontend/picture/vga_picture.h"
#include "platform/platform.h"
