/*
 * Renders a register log into a WAV in one pass, holding neither the log nor the sound in memory
 * as a whole. runOplRenderCommand() checks the arguments and resolves the output before it opens
 * the log. Then renderWrites() pulls writes one ahead of the sound, runs the chip between them and
 * hands each chunk to a sink, which applies the gain and passes it to the WAV writer. The output
 * is committed only after the remainder of the log has been read as well, so a fault anywhere in
 * the log ends in an error.
 */
#include "frontend/sound/opl_render_command.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "frontend/command_line.h"
#include "frontend/interrupts.h"
#include "frontend/number_text.h"
#include "frontend/output/output_target.h"
#include "frontend/sound/sample_level.h"
#include "frontend/sound/wav_writer.h"
#include "machine/opl2/opl2.h"

namespace frontend {

namespace {

using NextWrite = std::function<std::optional<OplLogEntry>()>;

// Alternates between applying the writes due now and generating up to the next write, the end or a
// full chunk. With writes at 0, 5 and 20000 and 30000 samples, the chunks are 5, 16384, 3611 and
// 10000 long. The writes must come in sample order: they are matched by equality with `done`, and
// an earlier one would make `until - done` wrap around.
std::optional<OplLogEntry> renderWrites(const NextWrite& nextWrite, uint64_t samples,
                                        const std::function<void(const int16_t*, size_t)>& sink) {
    constexpr size_t kChunkSamples = 16384;
    std::vector<int16_t> buffer(kChunkSamples);
    opl2::Chip chip;
    std::optional<OplLogEntry> next = nextWrite();
    uint64_t done = 0;
    while (done < samples) {
        // A loop, since several writes can share a sample. After it the next write lies beyond
        // `done`, so each pass generates at least one sample and the outer loop ends.
        while (next && next->sample == done) {
            chip.writeRegister(next->reg, next->value);
            next = nextWrite();
        }
        uint64_t until = samples;
        if (next) until = std::min(until, next->sample);
        size_t n = size_t(std::min<uint64_t>(until - done, kChunkSamples));
        chip.generate(buffer.data(), n);
        sink(buffer.data(), n);
        done += n;
    }
    // Still unapplied: a write at exactly `samples` stays here too, because the loop ends before
    // reaching it.
    return next;
}

}  // namespace

std::optional<OplLogEntry> renderOplLog(OplLogReader& log, uint64_t samples,
                                        const std::function<void(const int16_t*, size_t)>& sink) {
    return renderWrites([&log] { return log.next(); }, samples, sink);
}

void renderOplLog(const std::vector<OplLogEntry>& log, uint64_t samples,
                  const std::function<void(const int16_t*, size_t)>& sink) {
    // Lives outside the lambda, which captures it by reference, so each call hands out the
    // following entry.
    size_t next = 0;
    renderWrites(
        [&]() -> std::optional<OplLogEntry> {
            return next < log.size() ? std::optional(log[next++]) : std::nullopt;
        },
        samples, sink);
}

}  // namespace frontend

namespace {

constexpr const char* kUsage = "usage: amdtool opl-render LOG --samples N --wav OUT [--gain G] [--force]";
constexpr uint64_t kMaxSamples = uint64_t(1) << 32;  // about 24 hours of sound
constexpr uint64_t kProgressAboveSamples = 60 * uint64_t(kOplSampleRateHz);
constexpr uint64_t kMaxGain = 16;

void printHelp() {
    std::cout << kUsage << "\n\n"
              << "Renders an OPL2 register log (lines \"SAMPLE REG VALUE\", as intro-capture\n"
              << "--opl-log writes them) through our YM3812 emulator at the chip's own rate and\n"
              << "writes a 16-bit mono WAV at " << kOplSampleRateHz << " Hz.\n\n"
              << "  LOG            the register log to play (- for standard input), read as it\n"
              << "                 plays; its lines are at most " << frontend::kMaxOplLogLineBytes << " bytes\n"
              << "  --samples N    how many OPL2 samples to render, 1 to " << kMaxSamples << " (" << kOplSampleRateHz
              << " a second)\n"
              << "  --wav OUT      the WAV file to write, replaced only when complete and keeping\n"
              << "                 the old file's mode and, where the user may, its owner; - for\n"
              << "                 standard output (written as it plays); RF64 past the 4 GiB\n"
              << "                 limit of a WAV\n"
              << "  --gain G       the output gain, above 0 and at most " << kMaxGain << " (default "
              << frontend::kOutputGain << ", as\n"
              << "                 intro-capture's --wav; 1 keeps the chip's samples as they are)\n"
              << "  --force        also replace an OUT the user may not write to (as cp -f does)\n"
              << "  --help         show this help and exit\n";
}

int usageError(const std::string& what) { return frontend::usageError("amdtool opl-render", what); }

// A factor above 0 and at most kMaxGain, written as every tool's numbers are.
std::optional<float> parseGain(const std::string& text) {
    const auto value = frontend::parsePositiveFraction(text, kMaxGain);
    if (!value) return std::nullopt;
    return float(value->toDouble());
}

struct Options {
    std::string logPath, wavPath, samplesText, gainText;
    bool force = false;
    bool help = false;
};

// One positional LOG and the options; the problem, if any, in words.
std::optional<std::string> parseArguments(int argc, char** argv, Options& o) {
    std::vector<std::string> logs;
    frontend::OptionParser parser;
    parser.arguments("LOG", logs);
    parser.value("--samples", o.samplesText);
    parser.value("--wav", o.wavPath);
    parser.value("--gain", o.gainText);
    parser.flag("--force", o.force);
    parser.flag("-h,--help", o.help);
    std::string error;
    if (!parser.parse(argc, argv, error)) return error;
    for (const auto& [name, text] :
         {std::pair{"--samples", &o.samplesText}, {"--wav", &o.wavPath}, {"--gain", &o.gainText}}) {
        // Later code takes an empty string to mean that the option was not given. Without this
        // check, --gain with an empty value would quietly render at the default gain.
        if (parser.given(name) && text->empty()) return std::string(name) + " needs a value";
    }
    if (logs.size() > 1) return "only one LOG file, but got " + logs[0] + " and " + logs[1];
    if (!logs.empty()) o.logPath = logs[0];
    return std::nullopt;
}

// Writes the log's sound into `wav`, with a line of progress per tenth on
// long renders. Returns the first write past the end, read but not played.
std::optional<frontend::OplLogEntry> render(frontend::OplLogReader& log, uint64_t samples, float gain,
                                            frontend::WavWriter& wav) {
    const bool showProgress = samples > kProgressAboveSamples;
    uint64_t done = 0;
    int lastTenth = 0;
    std::vector<int16_t> scaled;
    return frontend::renderOplLog(log, samples, [&](const int16_t* chunk, size_t n) {
        // Polled once per chunk, so at most 16384 samples pass between checks. The exception
        // unwinds through renderOplLog() to the command's handler.
        frontend::throwIfInterrupted();
        scaled.resize(n);
        // The product is clipped, not wrapped: at gain 2 a chip sample of 1000 becomes 2000, while
        // 20000 becomes 32767.
        for (size_t i = 0; i < n; ++i) scaled[i] = frontend::floatToPcm16(frontend::chipToFloat(chunk[i], gain));
        // The sink returns nothing, so an exception is the way to stop the render when a write
        // fails.
        if (std::string error; !wav.write(scaled.data(), n, error)) throw std::runtime_error(error);
        done += n;
        // Cannot overflow: `done` is at most 2^32 here. The final chunk gives 10, which the test
        // below leaves out, so no 100% line is printed.
        int tenth = int(done * 10 / samples);
        if (showProgress && tenth > lastTenth && tenth < 10) {
            std::cerr << "amdtool opl-render: " << tenth * 10 << "% (" << done << " of " << samples << " samples)\n";
        }
        lastTenth = tenth;
    });
}

}  // namespace

int runOplRenderCommand(int argc, char** argv) {
    Options o;
    if (auto problem = parseArguments(argc, argv, o)) return usageError(*problem);
    // Comes before the checks for missing arguments, so --help works without a LOG, --samples or
    // --wav.
    if (o.help) {
        printHelp();
        return frontend::flushStandardOutput("amdtool opl-render");
    }
    if (o.logPath.empty()) return usageError("the register LOG file is missing");
    if (o.samplesText.empty()) return usageError("--samples N is missing");
    if (o.wavPath.empty()) return usageError("--wav OUT is missing");
    auto samples = frontend::parseCount(o.samplesText, kMaxSamples);
    if (!samples || *samples == 0)
        return usageError("--samples wants a whole number from 1 to " + std::to_string(kMaxSamples) + ", not \"" +
                          o.samplesText + "\"");
    float gain = frontend::kOutputGain;
    if (!o.gainText.empty()) {
        const auto parsed = parseGain(o.gainText);
        if (!parsed)
            return usageError("--gain wants a factor above 0 and at most 16 such as 2 or 0.5, not \"" + o.gainText +
                              "\"");
        gain = *parsed;
    }
    std::vector<frontend::OutputTarget> targets;
    // A problem with the output exits with 2 before the log is opened; failures inside the try
    // block exit with 1 or with the interrupt status.
    if (std::string problem; !frontend::resolveOutputs({{"--wav", o.wavPath}}, {o.logPath}, targets, problem,
                                                       {.writeProtected = o.force})) {
        std::cerr << "amdtool opl-render: " << problem << "\n";
        return 2;
    }
    frontend::removeStaleTemporariesFor(targets);
    try {
        // Declared before the reader, which keeps only a reference to its stream, so the file
        // outlives it. It stays unopened when the log comes from standard input.
        std::ifstream file;
        const bool standardInput = o.logPath == "-";
        if (!standardInput) file.open(o.logPath, std::ios::binary);
        if (!standardInput && !file) {
            std::cerr << "amdtool opl-render: cannot open " << o.logPath << ": " << std::strerror(errno) << "\n";
            return 1;
        }
        frontend::OplLogReader log(standardInput ? std::cin : file, standardInput ? "standard input" : o.logPath);
        // Local to the try block, so an exception destroys the writer, and with it an uncommitted
        // temporary, before the handler prints its message.
        frontend::WavWriter wav;
        std::string error;
        // The length can be announced as exact because renderWrites() returns normally only after
        // passing on precisely this many samples.
        if (!wav.open(targets[0], 1, kOplSampleRateHz, frontend::WavLength::exactly(*samples), error)) {
            throw std::runtime_error(error);
        }
        // The rest of the log is read too: a fault in it fails the render,
        // and the writes it holds are counted.
        std::optional<frontend::OplLogEntry> pastTheEnd = render(log, *samples, gain, wav);
        uint64_t unused = 0;
        // Starts from the write that render() had already read, so that one is counted too. With
        // --samples 100 and writes at 0, 100 and 200, the count is 2.
        for (; pastTheEnd; pastTheEnd = log.next()) {
            frontend::throwIfInterrupted();
            ++unused;
        }
        // The last chance to stop before the old file is replaced; the loop above may not have run
        // at all.
        frontend::throwIfInterrupted();
        if (!wav.commit(error)) throw std::runtime_error(error);
        if (unused > 0) {
            // Goes to standard error, as the progress lines do, because standard output may be
            // carrying the WAV itself.
            std::cerr << "amdtool opl-render: note: " << unused << " write" << (unused == 1 ? "" : "s")
                      << " at sample " << *samples << " or later lay past the end and were not played\n";
        }
        return 0;
    } catch (const std::exception& e) {
        // A signal also shows as a failed write to a stream: it is named as what it was.
        if (frontend::interrupted()) {
            std::cerr << "amdtool opl-render: " << frontend::kInterruptedMessage << "\n";
            return frontend::interruptedExitStatus();
        }
        std::cerr << "amdtool opl-render: " << e.what() << "\n";
        return 1;
    }
}
