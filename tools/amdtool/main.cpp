// amdtool: inspect, trace, render and build modules in the AMD packed layout.
#include <signal.h>
#include <CLI/CLI.hpp>

#include <cstring>
#include <iostream>

#include "tools/amdtool/file_io.h"
#include "tools/amdtool/module_cpp_source.h"
#include "tools/amdtool/module_info.h"
#include "tools/amdtool/module_render.h"
#include "tools/amdtool/module_trace.h"
#include "tools/amdtool/module_validator.h"
#include "tools/amdtool/score_compiler.h"
#include "tools/common/command_line.h"
#include "tools/common/interrupts.h"
#include "tools/common/number_text.h"
#include "tools/common/opl_render_command.h"
#include "tools/common/output_target.h"

namespace {

// A file of up to 1048576 bytes gets past the reader, so that validateModule can judge it and name
// the problem.
constexpr size_t kModuleReadLimit = 1 << 20;  // far above the format's 64 KB
constexpr size_t kScoreReadLimit = 16 << 20;

// Used by info, trace and render, whose module code relies on a validated module. An empty result
// from validateModule means the module passed; a problem becomes a FileError, which main turns
// into exit status 1.
std::vector<uint8_t> loadValidModule(const std::string& path) {
    std::vector<uint8_t> bytes = amdtool::readFile(path, kModuleReadLimit);
    if (auto problem = amdtool::validateModule(bytes)) {
        throw amdtool::FileError(path + " is not a playable module: " + amdtool::describeProblem(*problem));
    }
    return bytes;
}

// Before any work: every output writable, none the same file as another or
// as the input. Exits 2 with the reason otherwise.
class OutputsNotWritable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The input is handed over as a name the outputs must not collide with. Callers match the targets
// to their requests by position, as with targets[0] for --wav.
std::vector<tools::OutputTarget> checkOutputs(const std::vector<tools::OutputRequest>& outputs,
                                              const std::string& input) {
    std::vector<tools::OutputTarget> targets;
    std::string error;
    if (!tools::resolveOutputs(outputs, {input}, targets, error)) throw OutputsNotWritable(error);
    return targets;
}

// These limits are repeated as plain text in the messages of readNumbers and in the option help in
// main, so change them together.
constexpr uint64_t kMaxTicks = 100000000;
constexpr uint64_t kMaxTimerMode = 255;
constexpr uint64_t kMaxRenderSeconds = 3600;

// The numbers of the command line, read as the other tools read theirs;
// false with the problem in `error`.
struct NumberTexts {
    std::string ticks, timerMode, seconds;
};

// Runs after the command line is parsed. A CLI::App converts to true when its subcommand was
// given, so the texts of a command that was not chosen are left unread and its outputs keep the
// values main gave them.
bool readNumbers(const CLI::App& trace, const CLI::App& render, const NumberTexts& t, uint64_t& ticks,
                 uint8_t& timerMode, double& seconds, std::string& error) {
    if (trace) {
        const auto n = tools::parseCount(t.ticks, kMaxTicks);
        if (!n) {
            error = "--ticks wants a whole number of timer ticks from 0 to 100000000, not '" + t.ticks + "'";
            return false;
        }
        ticks = *n;
        // Asks whether the option was given, not whether its text is empty: without it timerMode
        // stays 0, while an explicit empty text still goes to the parser.
        if (trace.count("--timer-mode")) {
            const auto mode = tools::parseCount(t.timerMode, kMaxTimerMode);
            if (!mode) {
                error = "--timer-mode wants a whole number from 0 to 255, not '" + t.timerMode + "'";
                return false;
            }
            // The cast loses nothing, because parseCount was given 255 as its upper limit.
            timerMode = uint8_t(*mode);
        }
    }
    if (render) {
        const auto s = tools::parseNonNegativeFraction(t.seconds, kMaxRenderSeconds);
        if (!s) {
            error = "--seconds wants a length from 0 to 3600 seconds such as 12 or 2.5, not '" + t.seconds + "'";
            return false;
        }
        seconds = s->toDouble();
    }
    return true;
}

// Takes the raw first argument, since the SIGPIPE choice is made before any parsing and has to
// cover opl-render, which leaves main before CLI11 runs. A new command that writes files belongs
// in this list.
bool commandWritesFiles(const char* command) {
    for (const char* c : {"render", "build", "opl-render"}) {
        if (std::strcmp(command, c) == 0) return true;
    }
    return false;
}

constexpr const char* kHelpFor = "the commands and options";

}  // namespace

int main(int argc, char** argv) {
    tools::catchInterrupts();
    // A reader that went away shows as a failed write, so the temporaries go
    // too; trace and info end quietly on a closed pipe, as filters do.
    if (argc >= 2 && commandWritesFiles(argv[1])) signal(SIGPIPE, SIG_IGN);
    // opl-render has its own options.
    if (argc >= 2 && std::strcmp(argv[1], "opl-render") == 0) return runOplRenderCommand(argc - 1, argv + 1);
    // Catches a mistyped command before CLI11 sees it, so the message can list the valid ones. A
    // first argument starting with '-' goes on to the parser, as does a missing one. The list must
    // name every subcommand registered below, or a valid one is refused here.
    if (argc >= 2 && argv[1][0] != '-') {
        static const char* const kCommands[] = {"info", "trace", "render", "build", "opl-render"};
        bool known = false;
        for (const char* c : kCommands) known |= std::strcmp(argv[1], c) == 0;
        if (!known) {
            return tools::usageError("amdtool",
                                     std::string("unknown command \"") + argv[1] +
                                         "\"; the commands are info, trace, render, build and opl-render",
                                     kHelpFor);
        }
    }
    // Has to come before the first output on std::cout. From here on the C++ streams and stdio
    // buffer separately, so mixing them on standard output could reorder text.
    std::ios::sync_with_stdio(false);
    CLI::App app{"Inspect, trace, render and build AdLib tracker modules in the packed AMD layout (version 0x11).",
                 "amdtool"};
    // Exactly one subcommand is required, which is why they can all bind their positional argument
    // to the same `file` below.
    app.require_subcommand(1);
    // Help in the words and shape of the other tools' (--ticks N, not --ticks UINT:UINT in [...]).
    app.set_help_flag("-h,--help", "show this help and exit");
    app.set_version_flag("--version", std::string("amdtool ") + INTRO_VERSION, "show the version and exit");
    app.option_defaults()->always_capture_default(false);

    std::string file;
    auto* info = app.add_subcommand("info", "show header, order list, patterns, tracks and instruments");
    info->add_option("FILE", file, "the module file")->required()->option_text(" ");

    // The numbers are bound as strings, so CLI11 accepts any text and readNumbers does the
    // conversion and words the errors.
    NumberTexts numbers;
    uint64_t ticks = 0;
    uint8_t timerMode = 0;
    auto* trace = app.add_subcommand("trace", "print the register writes and timer divisors of N player ticks");
    trace->add_option("FILE", file, "the module file")->required()->option_text(" ");
    trace->add_option("--ticks", numbers.ticks, "the number of timer ticks to run, 0 to 100000000 (required)")
        ->required()
        ->option_text("N");
    trace
        ->add_option("--timer-mode", numbers.timerMode,
                     "the player's timer mode, 0 to 255 (1 = leave the timer alone)")
        ->option_text("MODE");

    double seconds = 0;
    std::string wavPath;
    auto* render = app.add_subcommand("render", "play a module through our OPL2 into a WAV file");
    render->add_option("FILE", file, "the module file")->required()->option_text(" ");
    render->add_option("--seconds", numbers.seconds, "the length to render, 0 to 3600 (required)")
        ->required()
        ->option_text("S");
    render->add_option("--wav", wavPath, "the WAV file to write (- for standard output; required)")
        ->required()
        ->option_text("FILE");

    // outPath is required, while cppPath is optional. An empty cppPath does not show that --cpp is
    // missing, so the build branch counts the option instead.
    std::string outPath;
    std::string cppPath;
    auto* build = app.add_subcommand("build", "compile a text score (docs/score-format.md) into a module");
    build->add_option("SCORE", file, "the score file")->required()->option_text(" ");
    build->add_option("-o,--output", outPath, "the module file to write (- for standard output; required)")
        ->required()
        ->option_text("FILE");
    build
        ->add_option("--cpp", cppPath,
                     "also write the module as a C++ source defining kEmbeddedSong (- for standard output)")
        ->option_text("FILE");

    app.add_subcommand("opl-render", "render an --opl-log register log through our OPL2 (see opl-render --help)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 reports help and version requests as ParseError too, but with exit code 0; a
        // nonzero code is a real usage mistake.
        if (e.get_exit_code() != 0) return tools::usageError("amdtool", e.what(), kHelpFor);
        app.exit(e);  // --help or --version, on standard output
        return tools::flushStandardOutput("amdtool");
    }
    // Placed ahead of the work, so a bad number is reported as a usage error before the module is
    // opened.
    if (std::string error; !readNumbers(*trace, *render, numbers, ticks, timerMode, seconds, error)) {
        return tools::usageError("amdtool", error, kHelpFor);
    }

    try {
        if (*info) {
            amdtool::printModuleInfo(loadValidModule(file), std::cout);
        } else if (*trace) {
            amdtool::traceModule(loadValidModule(file), ticks, timerMode, std::cout);
        } else if (*render) {
            // The output is checked before the module is loaded, so an unusable --wav name is
            // reported first, even when the module is bad as well.
            const auto targets = checkOutputs({{"--wav", wavPath}}, file);
            amdtool::renderModule(loadValidModule(file), seconds, targets[0]);
        } else if (*build) {
            // --cpp "" is asked for, and refused below like any empty name.
            const bool wantsCpp = build->count("--cpp") > 0;
            // The order here sets the order of the targets, and contents below must follow it: the
            // module first, then the C++ source if wanted.
            std::vector<tools::OutputRequest> outputs{{"-o", outPath}};
            if (wantsCpp) outputs.push_back({"--cpp", cppPath});
            const auto targets = checkOutputs(outputs, file);
            const std::vector<uint8_t> scoreBytes = amdtool::readFile(file, kScoreReadLimit);
            // A view into scoreBytes, which must stay alive and unchanged while the score is
            // compiled.
            const std::string_view score(reinterpret_cast<const char*>(scoreBytes.data()), scoreBytes.size());
            const std::vector<uint8_t> module = amdtool::compileScore(score, file);
            // contents holds views, not copies, so module and source have to outlive the
            // writeOutputs call. That is why source is a named variable rather than a temporary
            // inside push_back.
            std::vector<std::string_view> contents{{reinterpret_cast<const char*>(module.data()), module.size()}};
            const std::string source = wantsCpp ? amdtool::moduleAsCppSource(module, file) : "";
            if (wantsCpp) contents.push_back(source);
            // The last stop before outputs are opened: an interrupt that arrived while the score
            // was read or compiled ends the run here through the handler below.
            tools::throwIfInterrupted();
            amdtool::writeOutputs(targets, contents);
        }
        // Text on std::cout may still be buffered, so a write failure can first show here. It must
        // turn into a failing exit status rather than a silent success.
        if (tools::flushStandardOutput("amdtool") != 0) return 1;
    } catch (const OutputsNotWritable& e) {
        // This handler must stand before the one for std::exception, which is a base of
        // OutputsNotWritable and would otherwise take it and exit with 1 instead of 2.
        std::cerr << "amdtool: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        // A signal may also show as a failed write to a stream.
        if (tools::interrupted()) {
            std::cerr << "amdtool: " << tools::kInterruptedMessage << "\n";
            return tools::interruptedExitStatus();
        }
        std::cerr << "amdtool: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
