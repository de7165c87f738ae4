#include "platform/host/pc_machine.h"
