// Today's show as a remix file (the build's default remix), embedded in the
// maker's module at build time (embed_text.cmake).
#pragma once

#include <stddef.h>

extern const char kDefaultRemix[];
extern const size_t kDefaultRemixBytes;
