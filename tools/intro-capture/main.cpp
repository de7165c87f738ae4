// intro-capture: the intro on the PC model in virtual time, deterministic.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/intro-capture/capture_options.h"
#include "tools/intro-capture/capture_run.h"

namespace {

// Status 2 marks a command line that cannot be used, as opposed to 1 for output that could not be
// written.
int usageError(const std::string& what) {
    std::fprintf(stderr, "intro-capture: %s\nTry 'intro-capture --help' for the options.\n", what.c_str());
    return 2;
}

// What --help and --version printed must have reached standard output.
int flushStandardOutput() {
    // A short text may sit in stdio's buffer until now, so a full disk or closed output may first
    // show up at this flush.
    if (std::fflush(stdout) == 0) return 0;
    std::fprintf(stderr, "intro-capture: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace

// A parse error wins over --help, and --help over --version. Both come before the check for an
// output, which they do not need. Otherwise the run's result becomes the exit status.
int main(int argc, char** argv) {
    capture::CaptureOptions options;
    std::string error;
    if (!capture::parseCaptureOptions(argc, argv, options, error)) return usageError(error);
    if (options.help) {
        std::fputs(capture::kCaptureHelp, stdout);
        return flushStandardOutput();
    }
    if (options.version) {
        std::printf("intro-capture %s\n", INTRO_VERSION);
        return flushStandardOutput();
    }
    if (!options.hasOutput()) {
        return usageError("no output asked for: name at least one of --video, --png, --raw, --wav, --frame-log "
                          "and --opl-log");
    }
    return capture::runCapture(options);
}
