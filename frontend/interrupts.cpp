/*
 * Notes the first of four signals in an atomic, which ordinary code then polls or turns into an
 * exception.
 */
#include "frontend/interrupts.h"

#include <signal.h>

#include <atomic>

namespace frontend {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler may only touch a lock-free atomic");

void noteSignal(int signalNumber) {
    int none = 0;
    // The exchange succeeds only while the note is 0, so a later signal cannot replace the first.
    gSignal.compare_exchange_strong(none, signalNumber);
}

}  // namespace

void catchInterrupts(BlockingCalls calls) {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = calls == BlockingCalls::restarted ? SA_RESTART : 0;
    for (int signalNumber : kSignals) {
        struct sigaction previous {};
        // Passing no new action only reads the present one.
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
        sigaction(signalNumber, &action, nullptr);
    }
}

int interruptSignal() { return gSignal.load(); }

// SIGINT is 2 and gives 130.
int interruptedExitStatus() { return 128 + interruptSignal(); }

void throwIfInterrupted() {
    if (interrupted()) throw Interrupted();
}

}  // namespace frontend
