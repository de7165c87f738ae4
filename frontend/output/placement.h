// Putting a run's finished outputs in place: all of them or none.
//
// An output goes in place by a rename of its temporary onto its name. An old
// file there is not removed but swapped out (RENAME_EXCHANGE, or a hard link
// where the file system cannot swap) and kept under the temporary's name
// until every output of the run is in place; if one of them cannot be
// placed, the ones before it are taken back out and the old files put back.
#pragma once

#include <string>
#include <vector>

namespace frontend {

// One rename onto a name that may hold an old file.
class FileSwap {
public:
    // Moves `from` onto `to`, keeping an old `to` aside. False with errno.
    bool place(const std::string& from, const std::string& to);
    // Puts things back as they were before place(): the old file at `to`
    // (or no file, where there was none), the new one at `from`.
    void undo() noexcept;
    // The old file is let go.
    void settle() noexcept;
    bool placed() const { return state_ != State::idle; }

private:
    enum class State { idle, added, swapped, linked, replaced };
    std::string from_, to_, backup_;
    State state_ = State::idle;
};

// An output that takes part in placeAll().
class Placeable {
public:
    // The finished output onto its name; false with `error` naming it.
    virtual bool place(std::string& error) = 0;
    // Back out of place(): the old file where it was.
    virtual void unplace() noexcept = 0;
    // After every output is in place: the old files are let go.
    virtual void settle() noexcept = 0;

protected:
    ~Placeable() = default;
};

// Places each output in turn and then settles them all; if one cannot be
// placed, those before it are taken back out (the last first) and the
// result is false, with `error` naming the one that failed.
bool placeAll(const std::vector<Placeable*>& outputs, std::string& error);

}  // namespace frontend
