#include "effects/plot.h"
