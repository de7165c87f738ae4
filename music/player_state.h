// The player's work area. Field order and widths are part of the format the
// player keeps; everything is cleared to zero when the music starts.
#pragma once

#include <stdint.h>

#include "music/amd_format.h"

struct ChannelState {
    uint8_t note;           // last note started, 1..12 (0 until the first note)
    uint8_t octave;         // its octave, 0..7
    uint8_t instrument;     // current instrument, 1..26 (0 = none yet)
    uint8_t command;        // command of the channel's last event
    uint8_t parameter;      // parameter of the channel's last event
    uint8_t volume;         // 0..63, 63 = full
    uint8_t arpeggioPhase;  // 0, 1 or 2
    int16_t pitchOffset;    // added to the note's linear pitch by slides and portamento
    uint16_t portaTarget;   // linear pitch that tone portamento moves towards
    uint8_t portaSpeed;     // last nonzero parameter of any event on the channel
};

struct PlayerState {
    uint16_t trackStart[kTrackNumbers];  // module offset of each track's first item; 0 = undefined
    uint16_t channelCursor[kChannels];   // module offset of each channel's next item
    uint8_t skipCount[kChannels];        // bits 0-6: empty rows still to pass; bit 7: inside an empty run
    uint8_t orderPos;
    uint8_t row;  // the row the next row tick plays; read by the frame loop
    uint8_t tickCounter;
    uint8_t speed;       // ticks per row
    DecodedEvent event;  // the event being processed in a row tick
    ChannelState channel[kChannels];
    uint8_t carrierLevel[kChannels];  // base total levels, 0..63 (0 = loudest)
    uint8_t modulatorLevel[kChannels];
};
