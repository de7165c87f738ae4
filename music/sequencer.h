// The sequencer: one call per timer interrupt. Every `speed`-th tick is a row
// tick that reads one row of the current pattern for all nine channels; the
// ticks between continue each channel's last effect.
#pragma once

#include <stdint.h>

#include "platform/pc_hardware.h"

constexpr uint16_t kSlowestTimerDivisor = 0xFFFF;

// One tick on the module and state recorded by startMusic.
void playerTick();

// Row action of the state's current `event` on a channel.
void rowCommands(uint8_t channel);
// Effect action of the channel's last command.
void effectCommands(uint8_t channel);
void loadPattern();
void seekRow(uint8_t targetRow);

void arpeggio(uint8_t channel);
void slideUp(uint8_t channel);
void slideDown(uint8_t channel);
void portaStep(uint8_t channel);
void volumeUp(uint8_t channel);
void volumeDown(uint8_t channel);
