/*
 * Plays the song one timer tick at a time: playerTick counts down and runs either a row tick or an
 * effect tick. A row tick reads each channel's next item into the shared state.event, applies its
 * command, starts its note and finally moves the song position. An effect tick continues the
 * command each channel stored from its last event. Tracks are packed, so a channel's place is a
 * module offset plus a count of empty rows still to pass. Jumps are noted while the channels are
 * read and taken afterwards, so all channels finish the same row.
 */
#include "music/sequencer.h"

#include "music/amd_module.h"
#include "music/music_state.h"
#include "music/opl_driver.h"
#include "music/timer_service.h"
#include "platform/opl2_registers.h"
#include "platform/shared_byte.h"

namespace {

// The event under the cursor. The module has 26 instrument records; a higher
// number names none.
DecodedEvent playedEvent(const TrackCursor& cursor) {
    DecodedEvent event = cursor.event();
    if (event.instrument > kInstrumentCount) event.instrument = 0;
    return event;
}

// The chip's registers cannot be read back, so depthBits supplies the other depth bit when one of
// them changes.
void setDepthBit(uint8_t bit, uint8_t units) {
    if (units != 0) {
        music.sequencer.depthBits |= bit;
    } else {
        music.sequencer.depthBits &= static_cast<uint8_t>(~bit);
    }
    oplWrite(opl2::kRegRhythm, music.sequencer.depthBits);
}

// The parameter's range picks the meaning: 0 asks for the slowest timer rate, values up to
// kSpeedCommandMaxSpeed are ticks per row, and larger ones are divided into kTimerRateDividend, so
// a higher value ticks faster.
void speedOrTimerRate(uint8_t parameter) {
    PlayerState& state = *music.state;
    if (parameter == 0) {
        setTimerDivisor(kSlowestTimerDivisor);
    } else if (parameter <= kSpeedCommandMaxSpeed) {
        state.speed = parameter;
        // playerTick has already reloaded the counter with the old speed; overwriting it makes the
        // new speed count from this row.
        state.tickCounter = parameter;
    } else if (music.timer.timerMode != kTimerModeLeaveAlone) {
        setTimerDivisor(static_cast<uint16_t>(kTimerRateDividend / parameter));
    }
}

// Order matters here: an instrument number sets full volume first, so that a volume command on the
// same row can override it in rowCommands, and triggerNote comes last to start the note with the
// result.
void readChannelRow(uint8_t channel) {
    PlayerState& state = *music.state;
    uint8_t& skip = state.skipCount[channel];
    // The count sits below the flag, so decrementing leaves the flag set. A run of 3 rows stores
    // 0x82 on its first row, becomes 0x81 and 0x80 on the next two, and the row after that reads a
    // new item.
    if (skip & kEmptyRunRows) {
        --skip;
        return;
    }
    // This drops the flag as well, so an event read below gets its effect ticks.
    skip = 0;
    TrackCursor cursor = trackCursor(*music.module, state.channelCursor[channel]);
    // A run of zero rows would turn runRows() - 1 below into 255 and pass over 127 further rows.
    cursor.skipZeroRuns();
    if (cursor.onEmptyRun()) {
        // Inside the run from this row on: its effects are off.
        skip = static_cast<uint8_t>(kEmptyRunFlag | (cursor.runRows() - 1));
        cursor.next();
        state.channelCursor[channel] = cursor.offset;
        return;
    }
    DecodedEvent& ev = state.event;
    ev = playedEvent(cursor);
    cursor.next();
    state.channelCursor[channel] = cursor.offset;
    ChannelState& ch = state.channel[channel];
    if (ev.instrument != 0) {
        ch.instrument = ev.instrument;
        ch.volume = kLoudestVolume;
    }
    // The note of a tone portamento is a target, not a start: the channel keeps its note and
    // offset, and rowCommands stores the target.
    if (ev.note != 0 && ev.command != kCommandTonePortamento) {
        ch.note = ev.note;
        ch.octave = ev.octave;
        ch.pitchOffset = 0;
    } else {
        // No note starts here, but an instrument number may have reset the volume, which still has
        // to reach the chip.
        updateVolume(channel);
    }
    ch.command = ev.command;
    ch.parameter = ev.parameter;
    if (ev.parameter != 0) ch.portaSpeed = ev.parameter;
    rowCommands(channel);
    if (ev.command != kCommandTonePortamento && ev.note != 0) triggerNote(channel);
}

void advancePosition() {
    PlayerState& state = *music.state;
    const uint8_t songLength = moduleByte(*music.module, kSongLengthOffset);
    if (music.sequencer.jumpPending) {
        // A pattern break in the last order lands here: with a song length of 5, orderPos 4 asks
        // for order 5, and the song restarts at order 0, row 0, whatever row was requested.
        if (music.sequencer.jumpOrder >= songLength) {
            state.orderPos = 0;
            // The frame loop reads row too, so it is written through storeSharedByte.
            platform::storeSharedByte(state.row, 0);
        } else {
            state.orderPos = music.sequencer.jumpOrder;
            platform::storeSharedByte(state.row, music.sequencer.jumpRow);
            // Row 0 is loaded by the next row tick as usual.
            if (music.sequencer.jumpRow != 0) {
                // rowTick loads a pattern only on row 0, so a jump into the middle loads it here.
                // seekRow walks on from the cursors that loadPattern sets, so it comes second.
                loadPattern();
                seekRow(music.sequencer.jumpRow);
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
    PlayerState& state = *music.state;
    if (state.row == 0) loadPattern();
    // Cleared before the channels are read, or the last row's jump would be taken again. If
    // several channels ask for a jump, the last one read wins.
    music.sequencer.jumpPending = false;
    for (uint8_t channel = 0; channel < kChannels; ++channel) readChannelRow(channel);
    advancePosition();
}

void effectTick() {
    const PlayerState& state = *music.state;
    for (uint8_t channel = 0; channel < kChannels; ++channel) {
        // The flag marks a channel inside an empty run, whose stored command must not continue.
        if (!(state.skipCount[channel] & kEmptyRunFlag)) effectCommands(channel);
    }
}

}  // namespace

void playerTick() {
    if (!music.driver.synthPresent) return;
    PlayerState& state = *music.state;
    // The counter must not be 0 here, or it would wrap to 255. At speed 6, five effect ticks pass
    // between two row ticks.
    if (--state.tickCounter != 0) {
        effectTick();
        return;
    }
    state.tickCounter = state.speed;
    rowTick();
}

// Slides and fades act here and again on each effect tick: a slide of 10 at speed 6 moves 10 on
// the row and 50 on the five ticks after it, 60 in all.
void rowCommands(uint8_t channel) {
    PlayerState& state = *music.state;
    const DecodedEvent& ev = state.event;
    ChannelState& ch = state.channel[channel];
    const uint8_t units = parameterUnits(ev.parameter);
    switch (ev.command) {
    case kCommandArpeggio:
        // The first effect tick after the row then plays the plain note.
        ch.arpeggioPhase = 0;
        break;
    case kCommandSlideUp:
        slideUp(channel);
        break;
    case kCommandSlideDown:
        slideDown(channel);
        break;
    case kCommandVolume:
        // The curve has 64 entries: a louder request plays at full volume.
        ch.volume = ev.parameter > kLoudestVolume ? kLoudestVolume : ev.parameter;
        updateVolume(channel);
        break;
    case kCommandPositionJump:
        music.sequencer.jumpOrder = ev.parameter;
        music.sequencer.jumpRow = 0;
        music.sequencer.jumpPending = true;
        break;
    case kCommandPatternBreak:
        music.sequencer.jumpOrder = static_cast<uint8_t>(state.orderPos + 1);
        // The mask keeps the row inside the pattern, which relies on kPatternRows being a power of
        // two.
        music.sequencer.jumpRow = ev.parameter & (kPatternRows - 1);
        music.sequencer.jumpPending = true;
        break;
    case kCommandSpeedOrTimer:
        speedOrTimerRate(ev.parameter);
        break;
    case kCommandTonePortamento:
        // Without a note the old target stays, and movement resumes on the next effect tick.
        if (ev.note != 0) {
            ch.portaTarget = static_cast<uint16_t>(noteToPitch(ev.note, ev.octave));
            portaStep(channel);
        }
        break;
    case kCommandExtended:
        switch (parameterTens(ev.parameter)) {
        case kExtendedTremoloDepth:
            setDepthBit(opl2::kDeepTremolo, units);
            break;
        case kExtendedVibratoDepth:
            setDepthBit(opl2::kDeepVibrato, units);
            break;
        case kExtendedFadeIn:
        case kExtendedVolumeUp:
            volumeUp(channel);
            break;
        case kExtendedFadeOut:
        case kExtendedVolumeDown:
            volumeDown(channel);
            break;
        default:
            break;  // 6..9 have no action; 10..12 none either
        }
        break;
    default:
        break;  // the level command acts inside triggerNote; 10..15 do nothing
    }
}

// Works from the command stored in the channel, because state.event holds whichever event was read
// last in the row.
void effectCommands(uint8_t channel) {
    const ChannelState& ch = music.state->channel[channel];
    switch (ch.command) {
    case kCommandArpeggio:
        arpeggio(channel);
        break;
    case kCommandSlideUp:
        slideUp(channel);
        break;
    case kCommandSlideDown:
        slideDown(channel);
        break;
    case kCommandTonePortamento:
        portaStep(channel);
        break;
    case kCommandExtended: {
        const uint8_t tens = parameterTens(ch.parameter);
        if (tens == kExtendedFadeIn) volumeUp(channel);
        if (tens == kExtendedFadeOut) volumeDown(channel);
        break;
    }
    default:
        break;
    }
}

void loadPattern() {
    PlayerState& state = *music.state;
    const uint8_t pattern = moduleByte(*music.module, static_cast<uint16_t>(kOrderListOffset + state.orderPos));
    for (uint8_t channel = 0; channel < kChannels; ++channel) {
        state.channelCursor[channel] = state.trackStart[patternTrack(*music.module, pattern, channel)];
        // Empty rows left from the previous pattern must not delay the new track.
        state.skipCount[channel] = 0;
    }
}

// Items cover different numbers of rows, so each track is walked from its first item. For target
// row 5, with one event followed by a run of 10 rows, r = 0 takes the event, r = 1 enters the run
// with 9 left, and r = 2 to 4 bring that to 6, for rows 5 to 10.
void seekRow(uint8_t targetRow) {
    PlayerState& state = *music.state;
    for (uint8_t channel = 0; channel < kChannels; ++channel) {
        TrackCursor cursor = trackCursor(*music.module, state.channelCursor[channel]);
        uint8_t remaining = 0;
        for (uint8_t r = 0; r < targetRow; ++r) {
            if (remaining != 0) {
                --remaining;
                continue;
            }
            cursor.skipZeroRuns();
            if (cursor.onEmptyRun()) remaining = static_cast<uint8_t>(cursor.runRows() - 1);
            cursor.next();
        }
        state.channelCursor[channel] = cursor.offset;
        // Effects stay off until the channel's next event is read.
        state.skipCount[channel] = static_cast<uint8_t>(remaining | kEmptyRunFlag);
    }
}

// ---- Effects ---------------------------------------------------------------
// A channel that has started no note (note 0) has no pitch to move: the pitch
// effects leave it alone.

void arpeggio(uint8_t channel) {
    ChannelState& ch = music.state->channel[channel];
    const uint8_t p = ch.parameter;
    if (p == 0 || ch.note == 0) return;
    // Successive ticks play the note, the note plus the tens digit, and the note plus the units
    // digit: note 1 with digits 4 and 7 gives 1, 5 and 8.
    const uint8_t phase = ch.arpeggioPhase;
    ch.arpeggioPhase = static_cast<uint8_t>((phase + 1) % 3);
    uint8_t note = ch.note;
    if (phase == 1) note = static_cast<uint8_t>(note + parameterTens(p));
    if (phase == 2) note = static_cast<uint8_t>(note + parameterUnits(p));
    uint8_t octave = ch.octave;
    // Note 10 plus 7 is 17, which becomes note 5 an octave higher. Above octave 7 the result is
    // held at the scale's top note.
    if (note > 12) {
        note = static_cast<uint8_t>(note - 12);
        ++octave;
        if (octave >= 8) {
            octave = 7;
            note = 12;
        }
    }
    // Adding pitchOffset keeps an earlier slide in effect. The arpeggio itself is not stored in
    // it, so the channel's own pitch is unchanged.
    writePitch(channel, static_cast<int16_t>(noteToPitch(note, octave) + ch.pitchOffset));
}

void slideUp(uint8_t channel) {
    ChannelState& ch = music.state->channel[channel];
    if (ch.note == 0) return;
    const int16_t base = noteToPitch(ch.note, ch.octave);
    ch.pitchOffset = static_cast<int16_t>(ch.pitchOffset + ch.parameter);
    int16_t pitch = static_cast<int16_t>(base + ch.pitchOffset);
    if (pitch >= kHighestPitch) {
        // The offset is limited along with the pitch; otherwise a long slide would pile up offset
        // beyond the range, and a later slide down would first have to work it off.
        ch.pitchOffset = static_cast<int16_t>(kHighestPitch - base);
        pitch = kHighestPitch;
    }
    writePitch(channel, pitch);
}

void slideDown(uint8_t channel) {
    ChannelState& ch = music.state->channel[channel];
    if (ch.note == 0) return;
    const int16_t base = noteToPitch(ch.note, ch.octave);
    ch.pitchOffset = static_cast<int16_t>(ch.pitchOffset - ch.parameter);
    int16_t pitch = static_cast<int16_t>(base + ch.pitchOffset);
    if (pitch < 0) {
        // The same limit at the bottom: a base of 1 allows an offset no lower than -1.
        ch.pitchOffset = static_cast<int16_t>(-base);
        pitch = 0;
    }
    writePitch(channel, pitch);
}

void portaStep(uint8_t channel) {
    ChannelState& ch = music.state->channel[channel];
    if (ch.note == 0) return;
    const int16_t base = noteToPitch(ch.note, ch.octave);
    int16_t current = static_cast<int16_t>(base + ch.pitchOffset);
    const int16_t target = static_cast<int16_t>(ch.portaTarget);
    const int16_t step = ch.portaSpeed;
    // The last step is shortened to land on the target: from 100 towards 110 in steps of 8, the
    // pitch goes to 108 and then 110.
    if (current < target) {
        current = static_cast<int16_t>(current + step > target ? target : current + step);
    } else if (current > target) {
        current = static_cast<int16_t>(current - step < target ? target : current - step);
    }
    // The new pitch is kept as an offset from the channel's old note, which stays the base even
    // once the target is reached.
    ch.pitchOffset = static_cast<int16_t>(current - base);
    writePitch(channel, current);
}

void volumeUp(uint8_t channel) {
    ChannelState& ch = music.state->channel[channel];
    const uint8_t units = parameterUnits(ch.parameter);
    const uint8_t volume = static_cast<uint8_t>(ch.volume + units);
    ch.volume = volume > kLoudestVolume ? kLoudestVolume : volume;
    updateVolume(channel);
}

void volumeDown(uint8_t channel) {
    ChannelState& ch = music.state->channel[channel];
    const uint8_t units = parameterUnits(ch.parameter);
    // The comparison comes first because the byte would wrap: volume 3 less 5 would be stored as
    // 254.
    ch.volume = ch.volume < units ? 0 : static_cast<uint8_t>(ch.volume - units);
    updateVolume(channel);
}
