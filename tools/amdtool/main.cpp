// amdtool: inspect, trace, render and build modules in the AMD packed layout.
#include <CLI/CLI.hpp>

#include <cstring>
#include <iostream>
#include <optional>

#include "tools/amdtool/file_io.h"
#include "tools/amdtool/module_info.h"
#include "tools/amdtool/module_validator.h"
#include "tools/amdtool/score_compiler.h"
#if AMDTOOL_HAVE_MACHINE
#include "tools/amdtool/module_trace.h"
#endif
#if AMDTOOL_HAVE_RENDER
#include "tools/amdtool/module_render.h"
#endif
#if AMDTOOL_HAVE_OPL_RENDER
#include "tools/common/opl_render_command.h"
#endif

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

}  // namespace

int main(int argc, char** argv) {
#if AMDTOOL_HAVE_OPL_RENDER
    // opl-render has its own options.
    if (argc >= 2 && std::strcmp(argv[1], "opl-render") == 0) return runOplRenderCommand(argc - 1, argv + 1);
#endif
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
    app.set_version_flag("--version", "amdtool 1.0");

    std::string file;
    auto* info = app.add_subcommand("info", "Show header, order list, patterns, tracks and instruments");
    info->add_option("FILE", file, "Module file")->required();

    uint64_t ticks = 0;
    unsigned timerModeOption = 0;
    auto* trace = app.add_subcommand("trace", "Print the register writes and timer divisors of N player ticks");
    trace->add_option("FILE", file, "Module file")->required();
    trace->add_option("--ticks", ticks, "Number of timer ticks to run")->required()->check(CLI::Range(0ull, 100000000ull));
    trace->add_option("--timer-mode", timerModeOption, "Player timer mode (1 = leave the timer alone)")
        ->check(CLI::Range(0u, 255u));

    double seconds = 0;
    std::string wavPath;
    auto* render = app.add_subcommand("render", "Play a module through our OPL2 into a WAV file");
    render->add_option("FILE", file, "Module file")->required();
    render->add_option("--seconds", seconds, "Length to render")->required()->check(CLI::Range(0.0, 3600.0));
    render->add_option("--wav", wavPath, "Output WAV file")->required();

    std::string outPath;
    std::string cppPath;
    auto* build = app.add_subcommand("build", "Compile a text score (docs/score-format.md) into a module");
    build->add_option("SCORE", file, "Score file")->required();
    build->add_option("-o,--output", outPath, "Module file to write")->required();
    build->add_option("--cpp", cppPath, "Also write the module as a C++ source defining kEmbeddedSong");

#if AMDTOOL_HAVE_OPL_RENDER
    app.add_subcommand("opl-render", "Render an --opl-log register log through our OPL2 (see opl-render --help)");
#endif

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e);
    }

    try {
        if (*info) {
            amdtool::printModuleInfo(loadValidModule(file), std::cout);
        } else if (*trace) {
#if AMDTOOL_HAVE_MACHINE
            amdtool::traceModule(loadValidModule(file), ticks, uint8_t(timerModeOption), std::cout);
#else
            throw amdtool::FileError("this amdtool was built without the PC model, so it cannot trace");
#endif
        } else if (*render) {
#if AMDTOOL_HAVE_RENDER
            amdtool::renderModule(loadValidModule(file), seconds, wavPath);
#else
            (void)seconds;
            throw amdtool::FileError("this amdtool was built without the OPL2 emulator and WAV writer, so it cannot render");
#endif
        } else if (*build) {
            const std::vector<uint8_t> scoreBytes = amdtool::readFile(file, kScoreReadLimit);
            const std::string_view score(reinterpret_cast<const char*>(scoreBytes.data()), scoreBytes.size());
            const std::vector<uint8_t> module = amdtool::compileScore(score, file);
            if (!cppPath.empty()) {
                const std::string source = amdtool::moduleAsCppSource(module, file);
                amdtool::writeFileAtomically(cppPath, source.data(), source.size());
            }
            amdtool::writeFileAtomically(outPath, module.data(), module.size());
        }
        std::cout.flush();
        if (!std::cout) {
            std::cerr << "amdtool: cannot write to standard output\n";
            return 1;
        }
    } catch (const std::exception& e) {
        std::cerr << "amdtool: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
