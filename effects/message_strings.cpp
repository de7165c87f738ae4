// The message, one word per beat (about 0.44 s). Each extra space is a beat
// with no word: a run of three between phrases gives the eye a rest. 0xFA is
// the small centred dot of code page 437, shown alone as a separator.
#include "effects/message_text.h"

const char* const kMessageStrings[kMessageStringCount] = {
    // Opens with a space: the first beat, the only one a PC without the
    // synthesizer ever sees, shows nothing.
    " greetings, friends of the old PC!   welcome to a little flame intro.   \xFA   ",
    "what you see: a cube of 343 dots that spins and swings, a field that breathes, and "
    "fire that climbs.   ",
    "what you hear: an FM song on a YM3812, the chip of the AdLib card, played from the "
    "timer interrupt.   \xFA   ",
    "written in C++ for real-mode DOS, and for the machines of today.   ",
    "nothing is ever cleared: each frame lifts the last one row and lets it burn.   \xFA   ",
    "to all of you watching: thank you for your time. keep the old machines humming, and "
    "keep making things.   ",
    "press escape to fly through the cube.   \xFA   ",
    "farewell for now... the words begin again.        ",
};
