#include "machine/pc_machine.h"
