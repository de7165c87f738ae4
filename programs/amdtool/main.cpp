// amdtool: inspect, trace, render and build modules in the AMD packed layout.
#include <signal.h>
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>

#include "frontend/command_line.h"
#include "frontend/interrupts.h"
#include "frontend/number_text.h"
#include "frontend/output/file_io.h"
#include "frontend/output/output_target.h"
#include "frontend/sound/opl_render_command.h"
#include "frontend/standard_streams.h"
#include "programs/amdtool/dos_release.h"
#include "remix/remix_caps.h"
#include "remix/remix_source.h"
#include "tracker/module_cpp_source.h"
#include "tracker/module_info.h"
#include "tracker/module_render.h"
#include "tracker/module_trace.h"
#include "tracker/module_validator.h"
#include "tracker/score_compiler.h"

namespace {

// One cap per kind of input, as the help states them.
constexpr frontend::InputCap kModuleCap{1 << 20, "1 MiB", "a module file",
                                        " (a module of this format is at most 64 KiB): not a module of this format"};
// 16 << 20 is 16777216 bytes. The text "16 MiB" beside it and the help of build's SCORE repeat the
// limit by hand, so the three have to change together.
constexpr frontend::InputCap kScoreCap{16 << 20, "16 MiB", "a score", ""};

// Reads the whole input under kModuleCap and validates it before handing it on, so info, trace and
// render get bytes that passed validateModule. A refusal is thrown as a FileError naming the input
// and the problem.
std::vector<uint8_t> loadValidModule(const std::string& path) {
    std::vector<uint8_t> bytes = frontend::readFile(path, kModuleCap);
    // A value here is a problem; an empty result means that the module passed.
    if (auto problem = tracker::validateModule(bytes)) {
        throw frontend::FileError(frontend::inputName(path) +
                                  " is not a playable module: " + tracker::describeProblem(*problem));
    }
    return bytes;
}

// Before any work: every output writable, none the same file as another or
// as the input. Exits 2 with the reason otherwise.
class OutputsNotWritable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Callers pair the result with their requests by position: render takes targets[0] for its one
// request, and build lists its contents in the order in which it asked for outputs.
std::vector<frontend::OutputTarget> checkOutputs(const std::vector<frontend::OutputRequest>& outputs,
                                                 const std::string& input, bool force) {
    std::vector<frontend::OutputTarget> targets;
    std::string error;
    // The input goes in as a one-element list, so that an output naming the same file is refused
    // before that file could be replaced. --force lifts the refusal of write-protected files.
    if (!frontend::resolveOutputs(outputs, {input}, targets, error, {.writeProtected = force})) {
        throw OutputsNotWritable(error);
    }
    // What runs that were killed left where this one's temporaries go.
    frontend::removeStaleTemporariesFor(targets);
    return targets;
}

// The refusals in readNumbers and the help texts in main write these limits out as digits, so a
// changed limit has to be changed there too.
constexpr uint64_t kMaxTicks = 100000000;
// The largest value a uint8_t holds, which is what lets readNumbers narrow the parsed number
// without losing bits.
constexpr uint64_t kMaxTimerMode = 255;
constexpr uint64_t kMaxRenderSeconds = 3600;

// The numbers of the command line, read as the other tools read theirs;
// false with the problem in `error`.
struct NumberTexts {
    // Kept as typed rather than converted by CLI11, so that a refusal can quote the user's own
    // text.
    std::string ticks, timerMode, seconds;
};

// An App converts to true once its command was parsed, so each block runs for its own command.
// Info, build and remix pass through both tests and return true, leaving ticks, timerMode and
// seconds at main's defaults.
bool readNumbers(const CLI::App& trace, const CLI::App& render, const NumberTexts& t, uint64_t& ticks,
                 uint8_t& timerMode, double& seconds, std::string& error) {
    if (trace) {
        const auto n = frontend::parseCount(t.ticks, kMaxTicks);
        // Asks whether a number was parsed, not whether it is nonzero: --ticks 0 passes with *n
        // equal to 0, while 100000001 is over the cap and refused.
        if (!n) {
            error = "--ticks wants a whole number of timer ticks from 0 to 100000000, not '" + t.ticks + "'";
            return false;
        }
        ticks = *n;
        // The option may be left out, and its text is then not parsed: timerMode keeps the 0 that
        // main gave it.
        if (trace.count("--timer-mode")) {
            const auto mode = frontend::parseCount(t.timerMode, kMaxTimerMode);
            if (!mode) {
                error = "--timer-mode wants a whole number from 0 to 255, not '" + t.timerMode + "'";
                return false;
            }
            timerMode = uint8_t(*mode);
        }
    }
    if (render) {
        // The text is parsed as a fraction under the cap and becomes a double once accepted: "2.5"
        // gives 2.5 seconds.
        const auto s = frontend::parseNonNegativeFraction(t.seconds, kMaxRenderSeconds);
        if (!s) {
            error = "--seconds wants a length from 0 to 3600 seconds such as 12 or 2.5, not '" + t.seconds + "'";
            return false;
        }
        seconds = s->toDouble();
    }
    return true;
}

constexpr const char* kHelpFor = "the commands and options";

#ifdef INTRO_DOS_REMIX_TEMPLATE_DIR
// The build has to define both macros: the second is used here without a test of its own.
constexpr const char* kRemixTemplateFolder = INTRO_DOS_REMIX_TEMPLATE_DIR;
constexpr const char* kRemixTemplateFiles = INTRO_DOS_REMIX_TEMPLATE_FILES;
#else
constexpr const char* kRemixTemplateFolder = "";
constexpr const char* kRemixTemplateFiles = "";
#endif

// A remix that breaks a rule or a cap: exit status 2, as a bad command line.
class BadRemix : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Splits the list at white space, so "A.COM B.TXT" would give two names. A template file whose own
// name holds a space cannot be listed this way.
std::vector<std::string> templateFileNames() {
    std::vector<std::string> names;
    std::istringstream words(kRemixTemplateFiles);
    for (std::string name; words >> name;) names.push_back(name);
    return names;
}

// Every output checked before the remix is read, all written together.
void writeRemixOutputs(const CLI::App& command, const std::string& source, const std::string& zipPath,
                       const std::string& comPath, const std::string& modulePath, const std::string& templateFolder,
                       bool force) {
    // Requests are made for the options given, in the fixed order -o, --com, --module. Targets and
    // contents below follow that order.
    std::vector<frontend::OutputRequest> outputs;
    if (command.count("--output")) outputs.push_back({"-o", zipPath});
    if (command.count("--com")) outputs.push_back({"--com", comPath});
    if (command.count("--module")) outputs.push_back({"--module", modulePath});
    // The ZIP and the program both come from the template's files; --module needs nothing but the
    // loaded remix, so it works without a template.
    const bool wantsProgram = command.count("--output") || command.count("--com");
    if (wantsProgram && templateFolder.empty()) {
        throw OutputsNotWritable("this amdtool was built without the DOS program: give --template DIR");
    }
    // The template's files are inputs too: no output may replace one.
    std::vector<std::string> inputs;
    // A share link carries the remix in itself and names no file an output could overwrite, so it
    // is left out of the inputs.
    if (source == "-" || !remix::isShareLink(source)) inputs.push_back(source);
    if (wantsProgram) {
        for (const std::string& name : templateFileNames()) inputs.push_back(templateFolder + "/" + name);
    }
    std::vector<frontend::OutputTarget> targets;
    std::string error;
    if (!frontend::resolveOutputs(outputs, inputs, targets, error, {.writeProtected = force})) {
        throw OutputsNotWritable(error);
    }
    frontend::removeStaleTemporariesFor(targets);

    // Read once the outputs have passed, so a refused output is reported ahead of a fault in the
    // remix. loadRemix hands its refusal back as text; BadRemix turns it into exit status 2,
    // whereas a faulty score in build ends with 1.
    const remix::LoadedRemix loaded = remix::loadRemix(source);
    if (!loaded.error.empty()) throw BadRemix(loaded.error);
    std::vector<amdtool::ReleaseFile> release;
    if (wantsProgram)
        release = amdtool::remixRelease(amdtool::readRemixTemplate(templateFolder, templateFileNames()),
                                        loaded.remix);
    // Dated as make_release.py dates the release: SOURCE_DATE_EPOCH, when
    // set, makes the archive the same from run to run.
    time_t when = time(nullptr);
    // Taken as decimal seconds since the start of 1970. A variable that is set but empty counts as
    // unset and leaves the current time.
    if (const char* stamp = getenv("SOURCE_DATE_EPOCH"); stamp && *stamp) when = time_t(strtoll(stamp, nullptr, 10));
    std::vector<uint8_t> zip;
    if (command.count("--output")) zip = amdtool::zipForDos(release, when);

    // Makes a view, not a copy: zip, release and loaded must stay alive and unchanged until
    // writeOutputs has returned.
    auto text = [](const std::vector<uint8_t>& bytes) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    std::vector<std::string_view> contents;
    // Walks the requests again so that contents[i] belongs to targets[i]. With -o and --module
    // given, contents[0] is the ZIP and contents[1] the song.
    for (const auto& output : outputs) {
        if (output.option == "-o") contents.push_back(text(zip));
        // The program is the release's first file, so the order in which remixRelease lists its
        // files matters here. --com sets wantsProgram, so release was filled above.
        if (output.option == "--com") contents.push_back(text(release[0].bytes));
        if (output.option == "--module") contents.push_back(text(loaded.remix.module));
    }
    // The last look for a signal while none of the outputs has been written.
    frontend::throwIfInterrupted();
    frontend::writeOutputs(targets, contents);
}

// Standard output that stopped taking text (a reader gone away, a full disk)
// ends the command with the reason, as a failed write to a file does.
void checkStandardOutput() {
    // A stream's error state stays set until it is cleared, so one test here also catches a write
    // that failed much earlier.
    if (std::cout) return;
    // A stream can fail without setting errno; EIO then stands in, as the text for 0 would speak
    // of success.
    const int why = errno ? errno : EIO;
    throw frontend::FileError(std::string("cannot write to standard output: ") + std::strerror(why));
}

// CLI11 in the words of the other tools: "unknown option '--loud'", not
// "The following argument was not expected: --loud".
std::string describeParseError(const CLI::ParseError& e) {
    const std::string what = e.what();
    const size_t colon = what.find(": ");
    // Other errors, such as a missing required option, keep CLI11's own words.
    if (!dynamic_cast<const CLI::ExtrasError*>(&e) || colon == std::string::npos) return what;
    // Takes the first word after the colon: "... not expected: --loud extra" gives "--loud". When
    // no space follows, find returns npos, the computed length is far too long, and substr stops
    // at the end of the text.
    const std::string first = what.substr(colon + 2, what.find(' ', colon + 2) - (colon + 2));
    // A lone "-" has size 1 and is reported as an argument, not as an option.
    return (first.size() > 1 && first[0] == '-' ? "unknown option '" : "unexpected argument '") + first + "'";
}

}  // namespace

// Works in three stages: checks on argv[1] that need no parser, the CLI11 parse with the checks on
// its values, then the one command chosen. Bad command lines leave through usageError; failures of
// the work itself arrive as exceptions at the handlers below.
int main(int argc, char** argv) {
    // Comes before any file is opened: POSIX gives a new file the lowest free descriptor, so with
    // descriptor 1 closed an output file could become standard output and receive its text.
    frontend::openMissingStandardStreams();
    frontend::catchInterrupts();
    // A reader that went away shows as a failed write, in every command: the
    // command says so, exits 1 and leaves no temporary behind.
    signal(SIGPIPE, SIG_IGN);
    // opl-render has its own options.
    if (argc >= 2 && std::strcmp(argv[1], "opl-render") == 0) return runOplRenderCommand(argc - 1, argv + 1);
    // An empty first argument also comes in here, since its first character is the terminating
    // zero, and is refused as an unknown command.
    if (argc >= 2 && argv[1][0] != '-') {
        // A new command needs an entry here, in the message below and in an add_subcommand call;
        // without the entry here it is refused before CLI11 sees it.
        static const char* const kCommands[] = {"info", "trace", "render", "build", "remix", "opl-render"};
        bool known = false;
        for (const char* c : kCommands) known |= std::strcmp(argv[1], c) == 0;
        if (!known) {
            return frontend::usageError("amdtool",
                                        std::string("unknown command \"") + argv[1] +
                                            "\"; the commands are info, trace, render, build, remix and opl-render",
                                        kHelpFor);
        }
    }
    // Before a command: only the program's own options.
    if (argc >= 2 && argv[1][0] == '-' && std::strcmp(argv[1], "-h") != 0 && std::strcmp(argv[1], "--help") != 0 &&
        std::strcmp(argv[1], "--version") != 0) {
        return frontend::usageError(
            "amdtool", std::string("unknown option '") + argv[1] + "' (a command comes first)", kHelpFor);
    }
    // Has to precede the first use of the standard streams. From here std::cout may buffer apart
    // from stdio, which is why the end of main flushes both.
    std::ios::sync_with_stdio(false);
    CLI::App app{"Inspect, trace, render and build AdLib tracker modules in the packed AMD layout (version 0x11).",
                 "amdtool"};
    // Exactly one command, so a single branch of the chain at the end runs, and a command line
    // without a command is a parse error.
    app.require_subcommand(1);
    // Help in the words and shape of the other tools' (--ticks N, not --ticks UINT:UINT in [...]).
    app.set_help_flag("-h,--help", "show this help and exit");
    app.set_version_flag("--version", std::string("amdtool ") + INTRO_VERSION, "show the version and exit");
    // Set before the commands are added: a CLI11 subcommand copies its parent's help flag and
    // option defaults when it is created.
    app.option_defaults()->always_capture_default(false);

    // Bound to the positional argument of info, trace, render, build and remix alike. Sharing it
    // works because one run parses one command.
    std::string file;
    auto* info = app.add_subcommand("info", "show header, order list, patterns, tracks and instruments");
    const char* const kModuleFileHelp = "the module file (- for standard input; at most 1 MiB)";
    info->add_option("FILE", file, kModuleFileHelp)->required()->option_text(" ");

    NumberTexts numbers;
    uint64_t ticks = 0;
    uint8_t timerMode = 0;
    auto* trace = app.add_subcommand("trace", "print the register writes and timer divisors of N player ticks");
    trace->add_option("FILE", file, kModuleFileHelp)->required()->option_text(" ");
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
    render->add_option("FILE", file, kModuleFileHelp)->required()->option_text(" ");
    render->add_option("--seconds", numbers.seconds, "the length to render, 0 to 3600 (required)")
        ->required()
        ->option_text("S");
    render->add_option("--wav", wavPath, "the WAV file to write (- for standard output; required)")
        ->required()
        ->option_text("FILE");
    // Shared by render, build and remix, which each register their own --force flag on it.
    bool force = false;
    const char* const kForceHelp = "also replace an output the user may not write to (as cp -f does)";
    render->add_flag("--force", force, kForceHelp);

    std::string outPath;
    std::string cppPath;
    auto* build = app.add_subcommand("build", "compile a text score (docs/score-format.md) into a module");
    build->add_option("SCORE", file, "the score file (- for standard input; at most 16 MiB)")
        ->required()
        ->option_text(" ");
    build->add_option("-o,--output", outPath, "the module file to write (- for standard output; required)")
        ->required()
        ->option_text("FILE");
    build
        ->add_option("--cpp", cppPath,
                     "also write the module as a C++ source defining kEmbeddedSong (- for standard output)")
        ->option_text("FILE");
    build->add_flag("--force", force, kForceHelp);

    std::string zipPath, comPath, modulePath;
    // Holds the build's folder before the options are registered, because the help text of
    // --template is put together from it below. Parsing replaces it when --template is given.
    std::string templateFolder = kRemixTemplateFolder;
    auto* remixCommand = app.add_subcommand(
        "remix", "build the DOS release of a remix (docs/remix-format.md): its ZIP, its program, its song");
    remixCommand
        ->add_option("REMIX", file,
                     "the remix file (docs/remix-format.md; - for standard input) or a share link "
                     "(https://...#remix=...)")
        ->required()
        ->option_text(" ");
    remixCommand->footer(remix::remixCapsText(100) +
                         "A remix over a cap or against a rule is refused with one line saying which, the value "
                         "and\nwhere (FILE:LINE:COLUMN), exit status 2, and nothing is written.\n");
    // None of the three outputs is marked required, since any one of them will do; the test after
    // parsing refuses a remix command with none.
    remixCommand
        ->add_option("-o,--output", zipPath,
                     "the release ZIP to write: the program with the remix in it, FILE_ID.DIZ with its title, "
                     "README.TXT, DOSBOX.CNF, COPYING")
        ->option_text("FILE");
    remixCommand->add_option("--com", comPath, "the program alone, with the remix in it")->option_text("FILE");
    remixCommand->add_option("--module", modulePath, "the remix's song, compiled (a module, as build writes)")
        ->option_text("FILE");
    remixCommand
        ->add_option("--template", templateFolder,
                     std::string("the folder of the DOS release's files to start from (default: this build's, ") +
                         (templateFolder.empty() ? "none: built without the DOS program" : templateFolder) + ")")
        ->option_text("DIR");
    remixCommand->add_flag("--force", force, kForceHelp);

    // Here for the help's list of commands: with opl-render as argv[1], main has already returned
    // through runOplRenderCommand.
    app.add_subcommand("opl-render", "render an --opl-log register log through our OPL2 (see opl-render --help)");
    app.footer(
        "Outputs: a file is replaced only once every output of the command is complete (if one fails, none\n"
        "is replaced), keeping the old file's mode and, where the user may, its owner; a file the user may not\n"
        "write to is refused unless --force is given. - (standard output), a FIFO or a device is written as\n"
        "the command goes. Hidden temporaries a killed run left (.intro-tmp-*) are removed by the next run\n"
        "that writes to that folder.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 also throws for --help and --version, with exit code 0, so the code tells an error
        // from a request for text.
        if (e.get_exit_code() != 0) return frontend::usageError("amdtool", describeParseError(e), kHelpFor);
        app.exit(e);  // --help or --version, on standard output
        return frontend::flushStandardOutput("amdtool");
    }
    // Counts by the long name also cover -o, which is the same option.
    if (*remixCommand && !remixCommand->count("--output") && !remixCommand->count("--com") &&
        !remixCommand->count("--module")) {
        return frontend::usageError("amdtool", "remix writes -o FILE, --com FILE or --module FILE: give one or more",
                                    kHelpFor);
    }
    if (std::string error; !readNumbers(*trace, *render, numbers, ticks, timerMode, seconds, error)) {
        return frontend::usageError("amdtool", error, kHelpFor);
    }

    // OutputsNotWritable and BadRemix derive from runtime_error, so their handlers must stand
    // before the one for std::exception; after it, they would end with status 1 instead of 2.
    try {
        if (*info) {
            tracker::printModuleInfo(loadValidModule(file), std::cout);
        } else if (*trace) {
            // Takes the check as an argument, so that a dead standard output can end a long trace
            // by an exception instead of being noticed after the last tick.
            tracker::traceModule(loadValidModule(file), ticks, timerMode, std::cout, checkStandardOutput);
        } else if (*render) {
            const auto targets = checkOutputs({{"--wav", wavPath}}, file, force);
            // The module is loaded and validated as an argument, so a bad one is refused before
            // renderModule starts.
            tracker::renderModule(loadValidModule(file), seconds, targets[0]);
        } else if (*build) {
            // --cpp "" is asked for, and refused below like any empty name.
            const bool wantsCpp = build->count("--cpp") > 0;
            std::vector<frontend::OutputRequest> outputs{{"-o", outPath}};
            if (wantsCpp) outputs.push_back({"--cpp", cppPath});
            const auto targets = checkOutputs(outputs, file, force);
            const std::vector<uint8_t> scoreBytes = frontend::readFile(file, kScoreCap);
            // A view into scoreBytes, which therefore has to outlive the compilation.
            const std::string_view score(reinterpret_cast<const char*>(scoreBytes.data()), scoreBytes.size());
            const tracker::CompiledScore compiled = tracker::compileScore(score);
            // The compiler returns a fault in the score as a value; thrown here, it ends with exit
            // status 1.
            if (compiled.fault) {
                throw std::runtime_error(tracker::describeScoreFault(*compiled.fault, frontend::inputName(file)));
            }
            const std::vector<uint8_t>& module = compiled.module;
            std::vector<std::string_view> contents{{reinterpret_cast<const char*>(module.data()), module.size()}};
            // Kept in a named variable because contents holds a view of it: a temporary would be
            // gone before writeOutputs reads it.
            const std::string source = wantsCpp ? tracker::moduleAsCppSource(module, frontend::inputName(file)) : "";
            if (wantsCpp) contents.push_back(source);
            frontend::throwIfInterrupted();
            frontend::writeOutputs(targets, contents);
        } else if (*remixCommand) {
            writeRemixOutputs(*remixCommand, file, zipPath, comPath, modulePath, templateFolder, force);
        }
        // Text still in the buffer can fail as late as this flush, so the stream is checked after
        // it and not before.
        std::cout.flush();
        checkStandardOutput();
        if (frontend::flushStandardOutput("amdtool") != 0) return 1;
    } catch (const BadRemix& e) {
        std::cerr << "amdtool: " << e.what() << "\n";
        return 2;
    } catch (const OutputsNotWritable& e) {
        std::cerr << "amdtool: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        // A signal may also show as a failed write to a stream.
        if (frontend::interrupted()) {
            std::cerr << "amdtool: " << frontend::kInterruptedMessage << "\n";
            return frontend::interruptedExitStatus();
        }
        std::cerr << "amdtool: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
