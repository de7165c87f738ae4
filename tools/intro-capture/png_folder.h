// --png DIR: after a run that succeeds, DIR holds exactly that run's frames.
// They are written into a hidden folder inside DIR and moved in at the end,
// where frames of an earlier run beyond this one's last are removed; files
// whose names are not frame names of ours are never touched. A run that
// fails or is interrupted leaves DIR as it was (and takes away a DIR it
// made).
#pragma once

#include <stdint.h>

#include <optional>
#include <string>

namespace capture {

class PngFolder {
public:
    PngFolder() = default;
    ~PngFolder() { discard(); }
    PngFolder(const PngFolder&) = delete;
    PngFolder& operator=(const PngFolder&) = delete;

    // Before the run: DIR is a folder that can be written, or can be made.
    static bool check(const std::string& dir, std::string& error);
    // Makes DIR if it is missing, and the hidden folder the frames go to.
    bool prepare(const std::string& dir, std::string& error);
    // Where frame `frame` (from 1) is written until commit().
    std::string stagedPath(uint64_t frame) const;
    void noteWritten(uint64_t frame) { frames_ = frame; }
    // Moves frames 1..N in and removes older frames of ours past N.
    bool commit(std::string& error);
    void discard();

    // "frame-000001.png"; past 999999 the number grows.
    static std::string frameName(uint64_t frame);
    // The frame a name of ours stands for; nothing for any other name.
    static std::optional<uint64_t> frameNumberOf(const std::string& name);

private:
    std::string dir_;
    std::string staging_;
    bool createdDir_ = false;
    uint64_t frames_ = 0;
};

}  // namespace capture
