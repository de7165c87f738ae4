// Renders an OPL2 register log through our emulator and through an external
// reference renderer (a program taking "LOG SAMPLES" and writing that many
// mono signed 16-bit little-endian samples to standard output), one part at
// a time and mixed, and reports how far apart they are: the correlation at
// lags -1, 0 and +1, how many samples differ and where the first ones are;
// then the CPU time of each rendering the whole log, measured in the same
// run, and their ratio. Without a reference only our own render is timed.
//
//   opl_compare LOG [--samples N] [--reference PROGRAM] [--parts LIST]
//               [--rounds R] [--jobs J] [--show N] [--dump DIR] [--portable]
//
// A part keeps every write of the log but the key bits of the others: a
// channel keeps its own KEY-ON (and in rhythm mode its drums' bits), a drum
// only its bit in 0xBD. Unkeyed operators stay released and silent, while
// their phases run as in the whole song (the hi-hat and cymbal read each
// other's).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/sound/opl_log.h"
#include "machine/opl2/opl2.h"

namespace {

namespace fs = std::filesystem;
using Log = std::vector<frontend::OplLogEntry>;
using Samples = std::vector<int16_t>;

// Bits 0 to 4 of this register key the drums. Rhythm mode and the tremolo and vibrato depths sit
// in the bits above, so masking with kDrumBits leaves those settings alone.
constexpr uint8_t kRhythmRegister = 0xBD;
constexpr uint8_t kDrumBits = 0x1F;
// In registers 0xB0 to 0xB8 this bit shares its byte with the octave and the top frequency bits,
// so clearing it alone silences a channel without changing its pitch.
constexpr uint8_t kKeyOnBit = 0x20;

// What partLog keeps of the log. The name also serves as the --parts word, the table's row label
// and the stem of the scratch and dump files, so it has to be unique and fit for a file name.
struct Part {
    std::string name;
    int channel;         // whose KEY-ON stays; -1: none
    uint8_t drumBits;    // which 0xBD key bits stay
    bool whole = false;  // the log as it is
};

std::vector<Part> allParts() {
    std::vector<Part> parts;
    for (int c = 0; c < 9; ++c) {
        // In rhythm mode the drums borrow the last three channels: 6 is the bass drum (0x10), 7
        // the snare and hi-hat (0x08 + 0x01 = 0x09), 8 the tom and cymbal (0x04 + 0x02 = 0x06).
        static const uint8_t kChannelDrums[9] = {0, 0, 0, 0, 0, 0, 0x10, 0x09, 0x06};
        parts.push_back({"ch" + std::to_string(c), c, kChannelDrums[c]});
    }
    for (auto [name, bit] : {std::pair{"bd", 0x10}, {"sd", 0x08}, {"tom", 0x04}, {"tc", 0x02}, {"hh", 0x01}})
        parts.push_back({name, -1, uint8_t(bit)});
    // With whole set, partLog returns the log before it looks at the channel or the drum bits, so
    // those two values have no effect here.
    parts.push_back({"mix", -1, kDrumBits, true});
    return parts;
}

// Changes values only. No write is dropped or moved, so a part's log has the same length and
// timing as the full one, and the operators' phases can run as in the song.
Log partLog(const Log& log, const Part& part) {
    if (part.whole) return log;
    Log out = log;
    for (frontend::OplLogEntry& e : out) {
        // For ch2, a write of 0x31 to 0xB4 becomes 0x11, while one to 0xB2 passes unchanged. The
        // difference runs from 0 to 8, so a part with channel -1 matches none and loses every
        // KEY-ON.
        if (e.reg >= 0xB0 && e.reg <= 0xB8 && e.reg - 0xB0 != part.channel) e.value &= uint8_t(~kKeyOnBit);
        // The mask is the bits above the drums plus the part's own. For ch7 it is 0xE9, so 0x3F
        // becomes 0x29: rhythm mode stays on with only snare and hi-hat keyed.
        if (e.reg == kRhythmRegister) e.value &= uint8_t(~kDrumBits | part.drumBits);
    }
    return out;
}

// CPU time of this whole process, all threads together, without its children. A difference of two
// readings measures one render only while no other thread is working, as in the timing rounds
// after the workers have joined.
double cpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Our emulator, the plain saturated sum (the reference has no DAC step).
bool portableOnly = false;  // --portable

// `silentHeard`: as an OPL3, whose fully attenuated operators still add their
// 0 or -1 (a YM3812 leaves them out).
Samples renderOurs(const Log& log, uint64_t samples, bool silentHeard = false) {
    Samples out(samples);
    // Each call has a chip of its own, starting from its initial state, so several workers can
    // render at once. The one thing they share is portableOnly, which is set before they start.
    opl2::Chip chip;
    chip.setDacTruncation(false);
    chip.setSilentOperatorsMuted(!silentHeard);
    chip.setVectorPath(!portableOnly);
    size_t next = 0;
    uint64_t done = 0;
    while (done < samples) {
        // A write stamped with sample s takes effect before sample s is generated. Writes stamped
        // at the requested length or later are never reached.
        while (next < log.size() && log[next].sample <= done) {
            chip.writeRegister(log[next].reg, log[next].value);
            ++next;
        }
        // Render up to the next write or the end. With writes at 0, 0 and 100 and 150 samples
        // wanted, the calls cover 0 to 99 and then 100 to 149. The next write is always later than
        // done here, so each turn makes progress.
        uint64_t until = next < log.size() ? std::min<uint64_t>(samples, log[next].sample) : samples;
        chip.generate(out.data() + done, size_t(until - done));
        done = until;
    }
    return out;
}

// An empty error means the samples are complete. Otherwise they may be missing or end in zeros, so
// callers test error before they index them.
struct ReferenceRun {
    Samples samples;
    double cpuSeconds = 0;
    std::string error;
};

// Runs the reference on a log file; its CPU time comes from wait4.
ReferenceRun runReference(const std::string& program, const std::string& logPath, uint64_t samples) {
    ReferenceRun run;
    int fds[2];
    if (pipe(fds) != 0) {
        run.error = std::string("pipe: ") + std::strerror(errno);
        return run;
    }
    std::string count = std::to_string(samples);
    pid_t pid = fork();
    if (pid < 0) {
        run.error = std::string("fork: ") + std::strerror(errno);
        close(fds[0]);
        close(fds[1]);
        return run;
    }
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        // execl returns only when it fails. The child then leaves through _exit, which skips the
        // exit handlers and the stdio buffers copied from the parent, and 127 reaches the parent
        // as a failed status.
        execl(program.c_str(), program.c_str(), logPath.c_str(), count.c_str(), static_cast<char*>(nullptr));
        std::fprintf(stderr, "opl_compare: cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        _exit(127);
    }
    // The parent has to give up its copy of the write end, or read would never report the end of
    // the output when the program stops early.
    close(fds[1]);
    run.samples.resize(samples);
    char* into = reinterpret_cast<char*>(run.samples.data());
    size_t want = samples * sizeof(int16_t), got = 0;
    // A pipe delivers in pieces of any size, even half a sample, so the count is kept in bytes.
    // The bytes land directly in the int16_t array, which suits a little-endian host.
    while (got < want) {
        ssize_t n = read(fds[0], into + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    // Closed before the wait: with the read end still open here, a program with more to write
    // could block on a full pipe and the wait would not end.
    close(fds[0]);
    int status = 0;
    rusage usage{};
    // Waits for this pid alone, so the usage belongs to this run even when other workers have
    // children of their own. A signal only restarts the wait.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    // The exit status is tested first, because a program that failed usually wrote too little as
    // well, and the status is the more useful message.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        run.error = program + " failed (status " + std::to_string(status) + ")";
    else if (got != want) run.error = program + " wrote " + std::to_string(got / 2) + " samples, not " + count;
    return run;
}

// Pearson correlation of ours[n] with ref[n + lag]; NaN when either is flat.
double correlation(const Samples& a, const Samples& b, int lag) {
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        // Signed, so that lag -1 at i = 0 gives -1 and is skipped. Only overlapping pairs count in
        // n. A peak at lag +1 means the reference runs one sample behind ours.
        long j = long(i) + lag;
        if (j < 0 || j >= long(b.size())) continue;
        double x = a[i], y = b[size_t(j)];
        sa += x;
        sb += y;
        saa += x * x;
        sbb += y * y;
        sab += x * y;
        ++n;
    }
    // Sum of squares minus the squared sum over n: the values 1, 2, 3 give 14 - 36 / 3 = 2. With
    // no overlapping pair, 0 / 0 makes the result NaN.
    double va = saa - sa * sa / double(n), vb = sbb - sb * sb / double(n);
    if (va <= 0 || vb <= 0) return NAN;
    return (sab - sa * sb / double(n)) / std::sqrt(va * vb);
}

// One row of the table, filled by one worker and read after the join. When error is set the other
// results keep their defaults, and firstAt means something only if differing is not 0.
struct Comparison {
    Part part;
    double lag[3] = {NAN, NAN, NAN};  // -1, 0, +1
    size_t differing = 0, differingAsOpl3 = 0;
    int largest = 0;
    size_t firstAt = 0;
    std::vector<size_t> first;  // the first --show of them
    bool silent = true;         // both all zero
    bool oursSilent = true;
    std::string error;
};

void usage() {
    std::fprintf(stderr,
                 "usage: opl_compare LOG [--samples N] [--reference PROGRAM] [--parts a,b,...]\n"
                 "                   [--rounds R] [--jobs J] [--show N] [--dump DIR] [--portable]\n"
                 "  --samples N      samples to render (default: one past the log's last write)\n"
                 "  --reference P    the reference renderer (default: $OPL_REFERENCE; none: time ours only)\n"
                 "  --parts LIST     ch0..ch8, bd, sd, tom, tc, hh, mix (default: all of them)\n"
                 "  --rounds R       timing rounds, the median is reported (default 5; 0: no timing)\n"
                 "  --jobs J         parts compared at once (default 4)\n"
                 "  --show N         the first N differing samples of each part (default 0)\n"
                 "  --dump DIR       write PART.ours.raw, PART.opl3.raw (silent operators heard) and\n"
                 "                   PART.ref.raw there\n"
                 "  --portable       our portable path even where the vector path would run\n");
}

// Sorts its own copy. With an even count it takes the upper of the two middle values: of four
// times, the third smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

}  // namespace

// Exit status 2 stands for a bad command line and 1 for a run that failed, such as an unreadable
// log or a reference that broke off.
int main(int argc, char** argv) {
    std::string logPath, reference, dumpDir, partsText;
    // 0 means that --samples was not given; the option itself accepts nothing below 1.
    uint64_t samples = 0;
    int rounds = 5, jobs = 4, show = 0;
    // Read before the arguments, so --reference overrides the environment.
    if (const char* env = std::getenv("OPL_REFERENCE")) reference = env;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Steps the loop's own index past the value it returns, so the loop does not take that
        // value for an argument.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "opl_compare: %s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        auto number = [&](long low) {
            std::string text = value();
            char* end = nullptr;
            long v = std::strtol(text.c_str(), &end, 10);
            // *end catches trailing characters, as in "12x". The empty text needs its own test,
            // because strtol stops at once there and leaves *end zero.
            if (text.empty() || *end || v < low) {
                std::fprintf(stderr, "opl_compare: %s wants a whole number of at least %ld, not \"%s\"\n", a.c_str(),
                             low, text.c_str());
                std::exit(2);
            }
            return v;
        };
        if (a == "--samples") samples = uint64_t(number(1));
        else if (a == "--reference") reference = value();
        else if (a == "--parts") partsText = value();
        else if (a == "--rounds") rounds = int(number(0));
        else if (a == "--jobs") jobs = int(number(1));
        else if (a == "--show") show = int(number(0));
        else if (a == "--dump") dumpDir = value();
        else if (a == "--portable") portableOnly = true;
        else if (a == "-h" || a == "--help") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] != '-' && logPath.empty()) logPath = a;
        else {
            std::fprintf(stderr, "opl_compare: unknown argument \"%s\"\n", a.c_str());
            usage();
            return 2;
        }
    }
    if (logPath.empty()) {
        usage();
        return 2;
    }
    Log log;
    try {
        std::ifstream in(logPath);
        if (!in) {
            std::fprintf(stderr, "opl_compare: cannot open %s: %s\n", logPath.c_str(), std::strerror(errno));
            return 1;
        }
        log = frontend::parseOplLog(in, logPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "opl_compare: %s\n", e.what());
        return 1;
    }
    // One sample past the last write, so that write is still applied: a log ending at sample 999
    // renders 1000. An empty log renders a single sample.
    if (samples == 0) samples = log.empty() ? 1 : log.back().sample + 1;
    if (!reference.empty() && access(reference.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "opl_compare: the reference %s cannot be run (%s); give --reference PROGRAM\n",
                     reference.c_str(), std::strerror(errno));
        return 1;
    }

    std::vector<Part> parts;
    for (const Part& p : allParts()) {
        // The added commas make only whole names match: "ch1,hh" becomes ",ch1,hh,", which
        // contains ",ch1,". Parts keep the order of allParts, whatever the order in the list.
        if (partsText.empty() || ("," + partsText + ",").find("," + p.name + ",") != std::string::npos)
            parts.push_back(p);
    }
    if (parts.empty()) {
        std::fprintf(stderr, "opl_compare: no part named in \"%s\"\n", partsText.c_str());
        return 2;
    }
    const char* tmpdir = std::getenv("TMPDIR");
    // mkdtemp writes the folder's name over the six X characters in this string, so it must be
    // writable. Each return after the folder exists has to remove it.
    std::string tmpl = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/opl_compare.XXXXXX";
    const char* tmp = mkdtemp(tmpl.data());
    if (!tmp) {
        std::fprintf(stderr, "opl_compare: cannot make a scratch folder: %s\n", std::strerror(errno));
        return 1;
    }
    const fs::path scratch = tmp;
    std::printf("%s: %zu writes, %llu samples (%.1f s)\n", logPath.c_str(), log.size(),
                static_cast<unsigned long long>(samples), double(samples) / opl2::kSampleRateHz);

    if (!reference.empty()) {
        // Sized before the threads start and never resized, so each worker fills its own element
        // without a lock, and the rows print in part order whichever finishes first.
        std::vector<Comparison> results(parts.size());
        std::atomic<size_t> nextPart{0};
        std::atomic<int> finished{0};
        auto worker = [&] {
            // The atomic increment hands each index to exactly one worker; an index past the end
            // stops the thread.
            for (size_t k; (k = nextPart++) < parts.size();) {
                Comparison& r = results[k];
                r.part = parts[k];
                Log part = partLog(log, r.part);
                fs::path path = scratch / (r.part.name + ".log");
                {
                    // The inner scope closes the file, so the whole log is on disk before the
                    // reference opens it.
                    std::ofstream out(path);
                    frontend::writeOplLog(out, part);
                }
                Samples ours = renderOurs(part, samples);
                ReferenceRun ref = runReference(reference, path.string(), samples);
                fs::remove(path);
                if (!ref.error.empty()) {
                    r.error = ref.error;
                    continue;
                }
                for (int lag = -1; lag <= 1; ++lag) r.lag[lag + 1] = correlation(ours, ref.samples, lag);
                Samples asOpl3 = renderOurs(part, samples, true);
                for (size_t i = 0; i < samples; ++i) r.differingAsOpl3 += asOpl3[i] != ref.samples[i];
                for (size_t i = 0; i < samples; ++i) {
                    if (ours[i] || ref.samples[i]) r.silent = false;
                    if (ours[i]) r.oursSilent = false;
                    if (ours[i] == ref.samples[i]) continue;
                    // The old count is 0 only at the first difference, so firstAt is set once.
                    if (r.differing++ == 0) r.firstAt = i;
                    // Widened to int first: 32767 against -32768 is 65535 apart, more than 16 bits
                    // can hold.
                    r.largest = std::max(r.largest, std::abs(int(ours[i]) - int(ref.samples[i])));
                    if (r.first.size() < size_t(show)) r.first.push_back(i);
                }
                if (!dumpDir.empty()) {
                    fs::create_directories(dumpDir);
                    for (auto [suffix, data] :
                         {std::pair{".ours.raw", &ours}, {".opl3.raw", &asOpl3}, {".ref.raw", &ref.samples}}) {
                        // Written aside and renamed: never a half-written dump.
                        const fs::path file = fs::path(dumpDir) / (r.part.name + suffix);
                        const fs::path part = file.string() + ".part";
                        {
                            std::ofstream out(part, std::ios::binary);
                            out.write(reinterpret_cast<const char*>(data->data()),
                                      std::streamsize(data->size() * 2));
                        }
                        fs::rename(part, file);
                    }
                }
                if (show > 0) {
                    for (size_t i : r.first)
                        std::fprintf(stderr, "  %s sample %zu: ours %d, reference %d\n", r.part.name.c_str(), i,
                                     ours[i], ref.samples[i]);
                }
                std::fprintf(stderr, "opl_compare: %d of %zu parts compared\n", ++finished, parts.size());
            }
        };
        std::vector<std::thread> threads;
        for (int j = 0; j < std::min<int>(jobs, int(parts.size())); ++j) threads.emplace_back(worker);
        for (std::thread& t : threads) t.join();

        std::printf("%-5s %10s %10s %10s %10s %8s %10s %10s\n", "part", "lag -1", "lag 0", "lag +1", "differing",
                    "largest", "first at", "as OPL3");
        bool failed = false;
        for (const Comparison& r : results) {
            if (!r.error.empty()) {
                std::printf("%-5s %s\n", r.part.name.c_str(), r.error.c_str());
                failed = true;
                continue;
            }
            // Tested before oursSilent, which is also true when both are silent.
            if (r.silent) {
                std::printf("%-5s silent in both\n", r.part.name.c_str());
                continue;
            }
            // Ours is zero throughout, so the largest difference is the reference's own peak.
            if (r.oursSilent) {  // no correlation with a flat signal
                std::printf("%-5s silent in ours; the reference's samples reach %d %22zu\n", r.part.name.c_str(),
                            r.largest, r.differingAsOpl3);
                continue;
            }
            char first[32] = "-";
            if (r.differing) std::snprintf(first, sizeof first, "%zu", r.firstAt);
            std::printf("%-5s %10.6f %10.6f %10.6f %10zu %8d %10s %10zu\n", r.part.name.c_str(), r.lag[0], r.lag[1],
                        r.lag[2], r.differing, r.largest, first, r.differingAsOpl3);
        }
        std::printf(
            "as OPL3: samples that differ when our silent operators add their 0 or -1 to the sum as an\n"
            "OPL3's do (a YM3812 leaves them out)\n");
        // A failed part ends the run before timing, but only after the rows of the other parts are
        // printed.
        if (failed) {
            fs::remove_all(scratch);
            return 1;
        }
    }

    if (rounds > 0) {
        // The whole log, one render after the other, each the median of its rounds.
        fs::path path = scratch / "whole.log";
        {
            std::ofstream out(path);
            frontend::writeOplLog(out, log);
        }
        std::vector<double> oursTimes, refTimes;
        // Ours and the reference take turns within each round, so a change in the machine's speed
        // during the run touches both medians.
        for (int r = 0; r < rounds; ++r) {
            std::fprintf(stderr, "opl_compare: timing round %d of %d\n", r + 1, rounds);
            double start = cpuSeconds();
            Samples ours = renderOurs(log, samples);
            oursTimes.push_back(cpuSeconds() - start);
            if (!reference.empty()) {
                // This time covers the reference's whole process, with start-up, reading the log
                // and writing the samples; ours covers renderOurs alone.
                ReferenceRun ref = runReference(reference, path.string(), samples);
                if (!ref.error.empty()) {
                    std::fprintf(stderr, "opl_compare: %s\n", ref.error.c_str());
                    fs::remove_all(scratch);
                    return 1;
                }
                refTimes.push_back(ref.cpuSeconds);
            }
        }
        // Length of the sound, divided by CPU time for the real-time factor: 10 s rendered in 0.05
        // s prints 200x.
        double seconds = double(samples) / opl2::kSampleRateHz;
        double ours = median(oursTimes);
        std::printf("CPU time for the whole log, median of %d rounds in turn:\n", rounds);
        std::printf("  ours (%s path)  %.4f s  (%.0fx real time)\n",
                    opl2::Chip().vectorPathActive() && !portableOnly ? "vector" : "portable", ours, seconds / ours);
        if (!refTimes.empty()) {
            double ref = median(refTimes);
            std::printf("  reference       %.4f s  (%.0fx real time)\n", ref, seconds / ref);
            // Both forms of one ratio: 0.05 s against 0.2 s prints 0.2500 (1/4.0).
            std::printf("  ours / reference = %.4f (1/%.1f)\n", ours / ref, ref / ours);
        }
    }
    fs::remove_all(scratch);
    return 0;
}
