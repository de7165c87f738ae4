// intro-capture: the intro on the PC model in virtual time, deterministic.
#include <cstdio>
#include <string>

#include "frontend/command_line.h"
#include "frontend/standard_streams.h"
#include "programs/intro-capture/capture_options.h"
#include "programs/intro-capture/capture_run.h"

int main(int argc, char** argv) {
    tools::openMissingStandardStreams();
    capture::CaptureOptions options;
    std::string error;
    if (!capture::parseCaptureOptions(argc, argv, options, error)) return tools::usageError("intro-capture", error);
    if (options.help) {
        std::fputs(capture::kCaptureHelp, stdout);
        return tools::flushStandardOutput("intro-capture");
    }
    if (options.version) {
        std::printf("intro-capture %s\n", INTRO_VERSION);
        return tools::flushStandardOutput("intro-capture");
    }
    if (!options.hasOutput()) {
        return tools::usageError("intro-capture",
                                 "no output asked for: name at least one of --video, --png, --raw, "
                                 "--wav, --frame-log and --opl-log");
    }
    return capture::runCapture(options);
}
