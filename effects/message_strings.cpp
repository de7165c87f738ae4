// The message, one word per beat (about 0.44 s). Each extra space is a beat
// with no word: a run of three between phrases gives the eye a rest. 0xFA is
// the small centred dot of code page 437, shown alone as a separator.
#include "effects/message_text.h"

const char* const kMessageStrings[kMessageStringCount] = {
    // Opens with a space: the first beat, the only one a PC without the
    // synthesizer ever sees, shows nothing.
    " hello, friends of the PC!    welcome to a flame intro.    \xFA    ",
    "what you see: a cube of 343 dots, swinging and spinning, over a breathing field.    ",
    "what you hear: an FM song on a YM3812, played from the timer interrupt.    \xFA    ",
    "written in C++ for real-mode DOS and for today's machines.    ",
    "nothing is ever cleared: each frame rises one row and burns away.    \xFA    ",
    "to you who watch: thanks for your time.   keep the old machines running,   and keep "
    "making things.    ",
    "press escape to fly through the cube.    ",
    "farewell for now...    the words come round again.        ",
};
