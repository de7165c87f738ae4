// intro-capture: the intro on the PC model in virtual time, deterministic.
#include <cstdio>
#include <string>

#include "frontend/command_line.h"
#include "frontend/standard_streams.h"
#include "programs/intro-capture/capture_options.h"
#include "programs/intro-capture/capture_run.h"
#include "remix/remix_source.h"

// Options are parsed first, then a remix is loaded, and only then does the run start. Each early
// return hands back its own exit status.
int main(int argc, char** argv) {
    frontend::openMissingStandardStreams();
    intro_capture::CaptureOptions options;
    std::string error;
    if (!intro_capture::parseCaptureOptions(argc, argv, options, error))
        return frontend::usageError("intro-capture", error);
    // Help and version are answered ahead of the output check, so --help alone is not refused for
    // naming no output. With both given, help wins.
    if (options.help) {
        std::fputs(intro_capture::kCaptureHelp, stdout);
        std::fputs(("\n" + remix::remixCapsText()).c_str(), stdout);
        return frontend::flushStandardOutput("intro-capture");
    }
    if (options.version) {
        std::printf("intro-capture %s\n", INTRO_VERSION);
        return frontend::flushStandardOutput("intro-capture");
    }
    if (!options.hasOutput()) {
        return frontend::usageError("intro-capture",
                                    "no output asked for: name at least one of --video, --png, --raw, "
                                    "--wav, --frame-log and --opl-log");
    }
    // Read before any output is opened: a bad remix writes nothing.
    remix::LoadedShowContent remix;
    if (!options.remixSource.empty()) {
        remix = remix::loadShowContent(options.remixSource);
        if (!remix.error.empty()) {
            std::fprintf(stderr, "intro-capture: %s\n", remix.error.c_str());
            // Status 2, as for an output that cannot be written: nothing has run yet.
            return 2;
        }
    }
    // The span does not own its bytes, so remix has to outlive this call.
    return intro_capture::runCapture(options, remix.block);
}
