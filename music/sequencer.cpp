#include "music/sequencer.h"

#include "music/amd_module.h"
#include "music/opl_driver.h"
#include "music/timer_service.h"
#include "platform/shared_byte.h"

bool jumpPending = false;
uint8_t jumpOrder = 0;
uint8_t jumpRow = 0;
uint8_t depthBits = 0;

void resetSequencer() {
    jumpPending = false;
    jumpOrder = 0;
    jumpRow = 0;
    depthBits = 0;
}

namespace {

constexpr uint8_t kTremoloDepthBit = 0x80;
constexpr uint8_t kVibratoDepthBit = 0x40;
constexpr uint8_t kDepthRegister = 0xBD;

// An empty-run byte of 0x80 covers no row, as the index build counts it: it
// is stepped over and the next item read in the same row.
uint16_t skipZeroRuns(uint16_t cursor) {
    while (moduleByte(*musicModule, cursor) == kEmptyRunFlag) ++cursor;
    return cursor;
}

void decodeEvent(uint16_t at, DecodedEvent& event) {
    const uint8_t b0 = moduleByte(*musicModule, at);
    const uint8_t b1 = moduleByte(*musicModule, static_cast<uint16_t>(at + 1));
    const uint8_t b2 = moduleByte(*musicModule, static_cast<uint16_t>(at + 2));
    event.note = b2 >> 4;
    event.octave = (b2 >> 1) & 7;
    uint8_t instrument = static_cast<uint8_t>((b1 >> 4) | ((b2 & 1) << 4));
    // The module has 26 instrument records; a higher number names none.
    if (instrument > kInstrumentCount) instrument = 0;
    event.instrument = instrument;
    event.command = b1 & 0x0F;
    event.parameter = b0 & 0x7F;
}

void setDepthBit(uint8_t bit, uint8_t units) {
    if (units != 0) {
        depthBits |= bit;
    } else {
        depthBits &= static_cast<uint8_t>(~bit);
    }
    oplWrite(kDepthRegister, depthBits);
}

void speedOrTimerRate(uint8_t parameter) {
    PlayerState& state = *musicState;
    if (parameter == 0) {
        setTimerDivisor(kSlowestTimerDivisor);
    } else if (parameter <= kSpeedCommandMaxSpeed) {
        state.speed = parameter;
        state.tickCounter = parameter;
    } else if (timerMode != 1) {
        setTimerDivisor(static_cast<uint16_t>(kTimerRateDividend / parameter));
    }
}

void readChannelRow(uint8_t channel) {
    PlayerState& state = *musicState;
    uint8_t& skip = state.skipCount[channel];
    if (skip & kEmptyRunRows) {
        --skip;
        return;
    }
    skip = 0;
    const uint16_t cursor = skipZeroRuns(state.channelCursor[channel]);
    const uint8_t first = moduleByte(*musicModule, cursor);
    if (first & kEmptyRunFlag) {
        skip = static_cast<uint8_t>(first - 1);
        state.channelCursor[channel] = static_cast<uint16_t>(cursor + 1);
        return;
    }
    state.channelCursor[channel] = static_cast<uint16_t>(cursor + kEventBytes);
    DecodedEvent& ev = state.event;
    decodeEvent(cursor, ev);
    ChannelState& ch = state.channel[channel];
    if (ev.instrument != 0) {
        ch.instrument = ev.instrument;
        ch.volume = kLoudestVolume;
    }
    if (ev.note != 0 && ev.command != 8) {
        ch.note = ev.note;
        ch.octave = ev.octave;
        ch.pitchOffset = 0;
    } else {
        updateVolume(channel);
    }
    ch.command = ev.command;
    ch.parameter = ev.parameter;
    if (ev.parameter != 0) ch.portaSpeed = ev.parameter;
    rowCommands(channel);
    if (ev.command != 8 && ev.note != 0) triggerNote(channel);
}

void advancePosition() {
    PlayerState& state = *musicState;
    const uint8_t songLength = moduleByte(*musicModule, kSongLengthOffset);
    if (jumpPending) {
        if (jumpOrder >= songLength) {
            state.orderPos = 0;
            platform::storeSharedByte(state.row, 0);
        } else {
            state.orderPos = jumpOrder;
            platform::storeSharedByte(state.row, jumpRow);
            // Row 0 is loaded by the next row tick as usual.
            if (jumpRow != 0) {
                loadPattern();
                seekRow(jumpRow);
            }
        }
        return;
    }
    const uint8_t next = static_cast<uint8_t>(state.row + 1);
    if (next < kPatternRows) {
        platform::storeSharedByte(state.row, next);
        return;
    }
    platform::storeSharedByte(state.row, 0);
    ++state.orderPos;
    if (state.orderPos >= songLength) state.orderPos = 0;
}

void rowTick() {
    PlayerState& state = *musicState;
    if (state.row == 0) loadPattern();
    jumpPending = false;
    for (uint8_t channel = 0; channel < kChannels; ++channel) readChannelRow(channel);
    advancePosition();
}

void effectTick() {
    const PlayerState& state = *musicState;
    for (uint8_t channel = 0; channel < kChannels; ++channel) {
        if (!(state.skipCount[channel] & kEmptyRunFlag)) effectCommands(channel);
    }
}

}  // namespace

void playerTick() {
    if (!synthPresent) return;
    PlayerState& state = *musicState;
    if (--state.tickCounter != 0) {
        effectTick();
        return;
    }
    state.tickCounter = state.speed;
    rowTick();
}

void rowCommands(uint8_t channel) {
    PlayerState& state = *musicState;
    const DecodedEvent& ev = state.event;
    ChannelState& ch = state.channel[channel];
    const uint8_t tens = ev.parameter / 10;
    const uint8_t units = ev.parameter % 10;
    switch (ev.command) {
    case 0:
        ch.arpeggioPhase = 0;
        break;
    case 1:
        slideUp(channel);
        break;
    case 2:
        slideDown(channel);
        break;
    case 4:
        // The curve has 64 entries: a louder request plays at full volume.
        ch.volume = ev.parameter > kLoudestVolume ? kLoudestVolume : ev.parameter;
        updateVolume(channel);
        break;
    case 5:
        jumpOrder = ev.parameter;
        jumpRow = 0;
        jumpPending = true;
        break;
    case 6:
        jumpOrder = static_cast<uint8_t>(state.orderPos + 1);
        jumpRow = ev.parameter & (kPatternRows - 1);
        jumpPending = true;
        break;
    case 7:
        speedOrTimerRate(ev.parameter);
        break;
    case 8:
        if (ev.note != 0) {
            ch.portaTarget = static_cast<uint16_t>(noteToPitch(ev.note, ev.octave));
            portaStep(channel);
        }
        break;
    case 9:
        switch (tens) {
        case 0:
            setDepthBit(kTremoloDepthBit, units);
            break;
        case 1:
            setDepthBit(kVibratoDepthBit, units);
            break;
        case 2:
        case 4:
            volumeUp(channel);
            break;
        case 3:
        case 5:
            volumeDown(channel);
            break;
        default:
            break;  // 6..9 have no action; 10..12 none either
        }
        break;
    default:
        break;  // 3 acts inside triggerNote; 10..15 do nothing
    }
}

void effectCommands(uint8_t channel) {
    const ChannelState& ch = musicState->channel[channel];
    switch (ch.command) {
    case 0:
        arpeggio(channel);
        break;
    case 1:
        slideUp(channel);
        break;
    case 2:
        slideDown(channel);
        break;
    case 8:
        portaStep(channel);
        break;
    case 9: {
        const uint8_t tens = ch.parameter / 10;
        if (tens == 2) volumeUp(channel);
        if (tens == 3) volumeDown(channel);
        break;
    }
    default:
        break;
    }
}

void loadPattern() {
    PlayerState& state = *musicState;
    const uint8_t pattern = moduleByte(*musicModule, static_cast<uint16_t>(kOrderListOffset + state.orderPos));
    for (uint8_t channel = 0; channel < kChannels; ++channel) {
        state.channelCursor[channel] = state.trackStart[patternTrack(*musicModule, pattern, channel)];
        state.skipCount[channel] = 0;
    }
}

void seekRow(uint8_t targetRow) {
    PlayerState& state = *musicState;
    for (uint8_t channel = 0; channel < kChannels; ++channel) {
        uint16_t cursor = state.channelCursor[channel];
        uint8_t remaining = 0;
        for (uint8_t r = 0; r < targetRow; ++r) {
            if (remaining != 0) {
                --remaining;
                continue;
            }
            cursor = skipZeroRuns(cursor);
            const uint8_t first = moduleByte(*musicModule, cursor);
            if (first & kEmptyRunFlag) {
                ++cursor;
                remaining = static_cast<uint8_t>((first & kEmptyRunRows) - 1);
            } else {
                cursor = static_cast<uint16_t>(cursor + kEventBytes);
            }
        }
        state.channelCursor[channel] = cursor;
        // Effects stay off until the channel's next event is read.
        state.skipCount[channel] = static_cast<uint8_t>(remaining | kEmptyRunFlag);
    }
}

// ---- Effects ---------------------------------------------------------------
// A channel that has started no note (note 0) has no pitch to move: the pitch
// effects leave it alone.

void arpeggio(uint8_t channel) {
    ChannelState& ch = musicState->channel[channel];
    const uint8_t p = ch.parameter;
    if (p == 0 || ch.note == 0) return;
    const uint8_t phase = ch.arpeggioPhase;
    ch.arpeggioPhase = static_cast<uint8_t>((phase + 1) % 3);
    uint8_t note = ch.note;
    if (phase == 1) note = static_cast<uint8_t>(note + p / 10);
    if (phase == 2) note = static_cast<uint8_t>(note + p % 10);
    uint8_t octave = ch.octave;
    if (note > 12) {
        note = static_cast<uint8_t>(note - 12);
        ++octave;
        if (octave >= 8) {
            octave = 7;
            note = 12;
        }
    }
    writePitch(channel, static_cast<int16_t>(noteToPitch(note, octave) + ch.pitchOffset));
}

void slideUp(uint8_t channel) {
    ChannelState& ch = musicState->channel[channel];
    if (ch.note == 0) return;
    const int16_t base = noteToPitch(ch.note, ch.octave);
    ch.pitchOffset = static_cast<int16_t>(ch.pitchOffset + ch.parameter);
    int16_t pitch = static_cast<int16_t>(base + ch.pitchOffset);
    if (pitch >= kHighestPitch) {
        ch.pitchOffset = static_cast<int16_t>(kHighestPitch - base);
        pitch = kHighestPitch;
    }
    writePitch(channel, pitch);
}

void slideDown(uint8_t channel) {
    ChannelState& ch = musicState->channel[channel];
    if (ch.note == 0) return;
    const int16_t base = noteToPitch(ch.note, ch.octave);
    ch.pitchOffset = static_cast<int16_t>(ch.pitchOffset - ch.parameter);
    int16_t pitch = static_cast<int16_t>(base + ch.pitchOffset);
    if (pitch < 0) {
        ch.pitchOffset = static_cast<int16_t>(-base);
        pitch = 0;
    }
    writePitch(channel, pitch);
}

void portaStep(uint8_t channel) {
    ChannelState& ch = musicState->channel[channel];
    if (ch.note == 0) return;
    const int16_t base = noteToPitch(ch.note, ch.octave);
    int16_t current = static_cast<int16_t>(base + ch.pitchOffset);
    const int16_t target = static_cast<int16_t>(ch.portaTarget);
    const int16_t step = ch.portaSpeed;
    if (current < target) {
        current = static_cast<int16_t>(current + step > target ? target : current + step);
    } else if (current > target) {
        current = static_cast<int16_t>(current - step < target ? target : current - step);
    }
    ch.pitchOffset = static_cast<int16_t>(current - base);
    writePitch(channel, current);
}

void volumeUp(uint8_t channel) {
    ChannelState& ch = musicState->channel[channel];
    const uint8_t units = ch.parameter % 10;
    const uint8_t volume = static_cast<uint8_t>(ch.volume + units);
    ch.volume = volume > kLoudestVolume ? kLoudestVolume : volume;
    updateVolume(channel);
}

void volumeDown(uint8_t channel) {
    ChannelState& ch = musicState->channel[channel];
    const uint8_t units = ch.parameter % 10;
    ch.volume = ch.volume < units ? 0 : static_cast<uint8_t>(ch.volume - units);
    updateVolume(channel);
}
