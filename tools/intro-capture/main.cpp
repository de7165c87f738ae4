// intro-capture: the intro on the PC model in virtual time, deterministic.
#include <cstdio>
#include <string>

#include "tools/intro-capture/capture_options.h"
#include "tools/intro-capture/capture_run.h"

int main(int argc, char** argv) {
    capture::CaptureOptions options;
    std::string error;
    if (!capture::parseCaptureOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "intro-capture: %s\nTry 'intro-capture --help' for the options.\n", error.c_str());
        return 2;
    }
    if (options.help) {
        std::fputs(capture::kCaptureHelp, stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (options.version) {
        std::printf("intro-capture %s\n", INTRO_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    return capture::runCapture(options);
}
