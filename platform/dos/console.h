// The console of the DOS build, beyond the platform services: which way
// characters go, found once at start, and the keys a run leaves behind.
#pragma once

namespace platform::dos {

// Asks DOS (IOCTL function 4400h) whether standard input and output are the
// console. Until then, and whenever they are, dosPollChar and dosPrintChar use
// DOS functions 06h and 02h; redirected, they read the keyboard and write the
// screen through the BIOS instead (a file or NUL would take the character set
// printed for the font, and give no Escape).
void detectConsoleRedirection();

// Drops every key waiting, so that keys typed while the program ran do not
// reach whatever runs next (the DOS prompt).
void discardWaitingKeys();

}  // namespace platform::dos
