/*
 * Holds the shared effects record and zeroes it by whole-record assignment.
 */
#include "effects/effects_state.h"

EffectsState effects;

void resetEffectsState() { effects = EffectsState{}; }
