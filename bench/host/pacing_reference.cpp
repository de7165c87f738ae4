// The plainest program that keeps the intro's two clocks and does nothing
// else: one thread wakes for each 70 Hz frame, another for each audio buffer
// (1024 samples at the chip's 49 716 Hz), the way the intro and SDL's audio
// thread do. Its CPU time is what merely keeping time costs on this machine.
//
// usage: pacing_reference SECONDS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/pc_hardware.h"

namespace {

void wakeEvery(std::chrono::nanoseconds period, std::chrono::steady_clock::time_point end) {
    auto next = std::chrono::steady_clock::now();
    while (next < end) {
        next += period;
        std::this_thread::sleep_until(next);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc == 2 ? std::atof(argv[1]) : 0.0;
    if (!(seconds > 0 && seconds < 86400)) {
        std::fprintf(stderr, "usage: pacing_reference SECONDS (more than 0)\n");
        return 2;
    }
    const auto end = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
    std::thread audio(wakeEvery, std::chrono::nanoseconds(1024LL * 1000000000 / kOplSampleRateHz), end);
    wakeEvery(std::chrono::nanoseconds(1000000000LL / 70), end);
    audio.join();
    return 0;
}
