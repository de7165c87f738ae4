// amdtool: inspect, trace, render and build modules in the AMD packed layout.
#include <CLI/CLI.hpp>
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "tools/amdtool/file_io.h"
#include "tools/amdtool/module_info.h"
#include "tools/amdtool/module_render.h"
#include "tools/amdtool/module_trace.h"
#include "tools/amdtool/module_validator.h"
#include "tools/amdtool/score_compiler.h"
#include "tools/common/interrupts.h"
#include "tools/common/opl_render_command.h"
#include "tools/common/output_target.h"

namespace {

constexpr size_t kModuleReadLimit = 1 << 20;  // far above the format's 64 KB
constexpr size_t kScoreReadLimit = 16 << 20;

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

std::vector<tools::OutputTarget> checkOutputs(const std::vector<tools::OutputRequest>& outputs,
                                              const std::string& input) {
    std::vector<tools::OutputTarget> targets;
    std::string error;
    if (!tools::resolveOutputs(outputs, {input}, targets, error)) throw OutputsNotWritable(error);
    return targets;
}

// CLI11 reads "nan" and "inf" as numbers, and NaN passes every range.
const CLI::Validator kFinite(
    [](std::string& text) {
        const double value = std::strtod(text.c_str(), nullptr);
        return std::isfinite(value) ? std::string() : "a finite number is needed, not " + text;
    },
    "", "FINITE");

bool commandWritesFiles(const char* command) {
    for (const char* c : {"render", "build", "opl-render"}) {
        if (std::strcmp(command, c) == 0) return true;
    }
    return false;
}

int cannotWriteStandardOutput() {
    std::cerr << "amdtool: cannot write to standard output: " << std::strerror(errno) << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    tools::catchInterrupts();
    // A reader that went away shows as a failed write, so the temporaries go
    // too; trace and info end quietly on a closed pipe, as filters do.
    if (argc >= 2 && commandWritesFiles(argv[1])) signal(SIGPIPE, SIG_IGN);
    // opl-render has its own options.
    if (argc >= 2 && std::strcmp(argv[1], "opl-render") == 0) return runOplRenderCommand(argc - 1, argv + 1);
    if (argc >= 2 && argv[1][0] != '-') {
        static const char* const kCommands[] = {"info", "trace", "render", "build", "opl-render"};
        bool known = false;
        for (const char* c : kCommands) known |= std::strcmp(argv[1], c) == 0;
        if (!known) {
            std::cerr << "amdtool: unknown command \"" << argv[1]
                      << "\"; the commands are info, trace, render, build and opl-render (see amdtool --help)\n";
            return 2;
        }
    }
    std::ios::sync_with_stdio(false);
    CLI::App app{"Inspect, trace, render and build AdLib tracker modules in the packed AMD layout (version 0x11)."};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("amdtool ") + INTRO_VERSION);

    std::string file;
    auto* info = app.add_subcommand("info", "Show header, order list, patterns, tracks and instruments");
    info->add_option("FILE", file, "Module file")->required();

    uint64_t ticks = 0;
    unsigned timerModeOption = 0;
    auto* trace = app.add_subcommand("trace", "Print the register writes and timer divisors of N player ticks");
    trace->add_option("FILE", file, "Module file")->required();
    trace->add_option("--ticks", ticks, "Number of timer ticks to run, 0 to 100000000")
        ->required()
        ->check(CLI::Range(0ull, 100000000ull));
    trace->add_option("--timer-mode", timerModeOption, "Player timer mode, 0 to 255 (1 = leave the timer alone)")
        ->check(CLI::Range(0u, 255u));

    double seconds = 0;
    std::string wavPath;
    auto* render = app.add_subcommand("render", "Play a module through our OPL2 into a WAV file");
    render->add_option("FILE", file, "Module file")->required();
    render->add_option("--seconds", seconds, "Length to render, 0 to 3600")
        ->required()
        ->check(kFinite)
        ->check(CLI::Range(0.0, 3600.0));
    render->add_option("--wav", wavPath, "Output WAV file (- for standard output)")->required();

    std::string outPath;
    std::string cppPath;
    auto* build = app.add_subcommand("build", "Compile a text score (docs/score-format.md) into a module");
    build->add_option("SCORE", file, "Score file")->required();
    build->add_option("-o,--output", outPath, "Module file to write (- for standard output)")->required();
    build->add_option("--cpp", cppPath,
                      "Also write the module as a C++ source defining kEmbeddedSong (- for standard output)");

    app.add_subcommand("opl-render", "Render an --opl-log register log through our OPL2 (see opl-render --help)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() != 0) {
            std::cerr << "amdtool: " << e.what() << "\nTry 'amdtool --help' for the commands and options.\n";
            return 2;
        }
        app.exit(e);  // --help or --version, on standard output
        return std::cout.flush() ? 0 : cannotWriteStandardOutput();
    }

    try {
        if (*info) {
            amdtool::printModuleInfo(loadValidModule(file), std::cout);
        } else if (*trace) {
            amdtool::traceModule(loadValidModule(file), ticks, uint8_t(timerModeOption), std::cout);
        } else if (*render) {
            const auto targets = checkOutputs({{"--wav", wavPath}}, file);
            amdtool::renderModule(loadValidModule(file), seconds, targets[0]);
        } else if (*build) {
            std::vector<tools::OutputRequest> outputs{{"-o", outPath}};
            if (!cppPath.empty()) outputs.push_back({"--cpp", cppPath});
            const auto targets = checkOutputs(outputs, file);
            const std::vector<uint8_t> scoreBytes = amdtool::readFile(file, kScoreReadLimit);
            const std::string_view score(reinterpret_cast<const char*>(scoreBytes.data()), scoreBytes.size());
            const std::vector<uint8_t> module = amdtool::compileScore(score, file);
            std::vector<std::string_view> contents{{reinterpret_cast<const char*>(module.data()), module.size()}};
            const std::string source = cppPath.empty() ? "" : amdtool::moduleAsCppSource(module, file);
            if (!cppPath.empty()) contents.push_back(source);
            tools::throwIfInterrupted();
            amdtool::writeOutputs(targets, contents);
        }
        std::cout.flush();
        if (!std::cout) return cannotWriteStandardOutput();
    } catch (const OutputsNotWritable& e) {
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
