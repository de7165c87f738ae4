/*
 * Defines a glyph table that is zero, hence blank, at load.
 */
#include "effects/font_glyphs.h"

FontGlyphs fontGlyphs;
