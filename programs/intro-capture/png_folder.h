// --png DIR: after a run that succeeds, DIR holds exactly that run's frames.
// They are written into a hidden folder inside DIR and moved in only once
// every output of the run is complete, each old frame swapped out and kept
// until all new ones are in; frames of an earlier run beyond this one's
// last are removed then. Files whose names are not frame names of ours are
// never touched. A run that fails or is interrupted, also in the middle of
// moving the frames in, leaves DIR as it was (and takes away a DIR it made).
#pragma once

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

#include "frontend/output/placement.h"
#include "frontend/picture/png_writer.h"

namespace intro_capture {

class PngFolder : public frontend::Placeable {
public:
    PngFolder() = default;
    ~PngFolder() { discard(); }
    PngFolder(const PngFolder&) = delete;
    PngFolder& operator=(const PngFolder&) = delete;

    // Before the run: DIR is a folder that can be written, or can be made.
    static bool check(const std::string& dir, std::string& error);
    // Makes DIR if it is missing, and the hidden folder the frames go to.
    bool prepare(const std::string& dir, std::string& error);
    // The hidden folder (empty before prepare()).
    const std::string& stagingFolder() const { return staging_; }
    // Writes frame `frame` (the next one, from 1) into the hidden folder.
    bool writeFrame(uint64_t frame, const frontend::PngImage& image, std::string& error);
    // Every frame on the disk, before any is moved in.
    bool finish(std::string& error);
    // Part of placeAll(): frames 1..N in, the old ones kept aside.
    bool place(std::string& error) override;
    void unplace() noexcept override;
    // Lets the old frames go, and older frames of ours past N.
    void settle() noexcept override;
    void discard();

    // "frame-000001.png"; past 999999 the number grows.
    static std::string frameName(uint64_t frame);
    // The frame a name of ours stands for; nothing for any other name.
    static std::optional<uint64_t> frameNumberOf(const std::string& name);

private:
    void removeStaging() noexcept;

    std::string dir_;
    std::string staging_;
    int stagingFd_ = -1;
    bool createdDir_ = false;
    uint64_t frames_ = 0;
    std::vector<frontend::FileSwap> swaps_;  // frame i + 1's, once placed
};

}  // namespace intro_capture
