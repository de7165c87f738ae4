// Ctrl+C and its kin for the tools: INT, TERM, HUP and QUIT. The handler
// only notes which signal came; each tool looks at the note wherever it can
// stop cleanly, removes its temporaries, says kInterruptedMessage and exits
// with 128 + the signal's number, as a shell reports a program it killed.
#pragma once

#include <exception>

namespace frontend {

inline constexpr const char* kInterruptedMessage = "interrupted; nothing was written";

enum class BlockingCalls {
    interrupted,  // a blocked open or write returns EINTR (the tools: a FIFO nobody reads)
    restarted,    // resumed after the handler (intro: its threads are SDL's and the sound server's)
};

// Installs the handler for the four signals, leaving alone any that the
// parent set to be ignored (nohup, a shell's background job).
void catchInterrupts(BlockingCalls calls = BlockingCalls::interrupted);

// The first signal that came, or 0.
int interruptSignal();
inline bool interrupted() { return interruptSignal() != 0; }
// 128 + interruptSignal().
int interruptedExitStatus();

// Thrown out of work that found the note, to unwind to main().
class Interrupted : public std::exception {
public:
    const char* what() const noexcept override { return kInterruptedMessage; }
};
void throwIfInterrupted();

}  // namespace frontend
