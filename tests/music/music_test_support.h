// Small modules built in the test, a PC model to play them on, and the
// register writes read back from its port log.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <utility>
#include <vector>

#include "machine/opl2/opl2.h"
#include "machine/pc_machine.h"
#include "music/amd_module.h"
#include "music/music_state.h"
#include "music/opl_driver.h"
#include "music/player_state.h"
#include "music/sequencer.h"
#include "music/timer_service.h"
#include "platform/opl2_registers.h"

namespace musictest {

struct Ev {
    uint8_t note = 0;
    uint8_t octave = 0;
    uint8_t instrument = 0;
    uint8_t command = 0;
    uint8_t parameter = 0;
};

inline std::vector<uint8_t> eventBytes(const Ev& e) {
    return {uint8_t(e.parameter & 0x7F), uint8_t((e.command & 0x0F) | ((e.instrument & 0x0F) << 4)),
            uint8_t(((e.instrument >> 4) & 1) | ((e.octave & 7) << 1) | (e.note << 4))};
}

// A track from events at given rows; the rows between become empty runs and
// the track ends exactly at row 64.
inline std::vector<uint8_t> sparseTrack(const std::map<int, Ev>& rows) {
    std::vector<uint8_t> out;
    int row = 0;
    for (const auto& [r, ev] : rows) {
        if (r > row) out.push_back(uint8_t(0x80 | (r - row)));
        const auto b = eventBytes(ev);
        out.insert(out.end(), b.begin(), b.end());
        row = r + 1;
    }
    if (row < 64) out.push_back(uint8_t(0x80 | (64 - row)));
    return out;
}

// Instrument 1 of the original song: C1 08 F4 F4 03 C1 08 F4 F5 01 01.
constexpr std::array<uint8_t, 11> kOrgan = {0xC1, 0x08, 0xF4, 0xF4, 0x03, 0xC1, 0x08, 0xF4, 0xF5, 0x01, 0x01};
// An FM instrument with key-scale bits on both operators.
constexpr std::array<uint8_t, 11> kFmBass = {0x21, 0x52, 0xF3, 0x45, 0x00, 0x01, 0x8A, 0xF2, 0x56, 0x01, 0x0A};

class ModuleBuilder {
public:
    ModuleBuilder() { order_ = {0}; }
    ModuleBuilder& instrument(int number, const std::array<uint8_t, 11>& r) {
        instruments_[number] = r;
        return *this;
    }
    ModuleBuilder& order(std::vector<uint8_t> positions) {
        order_ = std::move(positions);
        return *this;
    }
    ModuleBuilder& songLength(int length) {
        songLength_ = length;
        return *this;
    }
    // A pattern's nine track numbers.
    ModuleBuilder& pattern(std::array<uint16_t, 9> tracks) {
        patterns_.push_back(tracks);
        return *this;
    }
    ModuleBuilder& track(uint16_t number, std::vector<uint8_t> items) {
        tracks_.emplace_back(number, std::move(items));
        return *this;
    }
    // Pattern 0 with channel `channel` on track 1 from `rows` and silence
    // (track 0) elsewhere.
    static ModuleBuilder oneChannel(int channel, const std::map<int, Ev>& rows) {
        ModuleBuilder b;
        std::array<uint16_t, 9> p{};
        p[channel] = 1;
        b.pattern(p).track(0, {0xC0}).track(1, sparseTrack(rows));
        return b;
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> m(kPatternTableOffset, 0);
        for (const auto& [n, r] : instruments_) {
            std::copy(r.begin(), r.end(), m.begin() + 0x47 + (n - 1) * 34);
        }
        m[kSongLengthOffset] = uint8_t(songLength_ >= 0 ? songLength_ : int(order_.size()));
        m[kHighestPatternOffset] = uint8_t(patterns_.empty() ? 0 : patterns_.size() - 1);
        for (size_t i = 0; i < order_.size(); ++i) m[kOrderListOffset + i] = order_[i];
        std::copy(std::begin(kSignature), std::end(kSignature), m.begin() + kSignatureOffset);
        m[kVersionOffset] = kPackedVersion;
        auto word = [&](uint16_t v) {
            m.push_back(uint8_t(v & 0xFF));
            m.push_back(uint8_t(v >> 8));
        };
        for (const auto& p : patterns_) {
            for (uint16_t t : p) word(t);
        }
        if (patterns_.empty()) m.resize(m.size() + 18, 0);
        word(uint16_t(tracks_.size()));
        for (const auto& [number, items] : tracks_) {
            word(number);
            m.insert(m.end(), items.begin(), items.end());
        }
        return m;
    }

private:
    std::map<int, std::array<uint8_t, 11>> instruments_;
    std::vector<uint8_t> order_;
    int songLength_ = -1;
    std::vector<std::array<uint16_t, 9>> patterns_;
    std::vector<std::pair<uint16_t, std::vector<uint8_t>>> tracks_;
};

struct RegWrite {
    uint8_t reg;
    uint8_t value;
    bool operator==(const RegWrite&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const RegWrite& w) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X<-%02X", w.reg, w.value);
    return os << text;
}

// Register writes in the port log: each data write with the index before it.
inline std::vector<RegWrite> registerWrites(const std::vector<machine::PortAccess>& log) {
    std::vector<RegWrite> writes;
    uint8_t index = 0;
    for (const auto& a : log) {
        if (!a.isWrite) continue;
        if (a.port == 0x388) index = a.value;
        if (a.port == 0x389) writes.push_back({index, a.value});
    }
    return writes;
}

// Divisors written to PIT channel 0 (pairs of port 0x40 writes).
inline std::vector<uint16_t> divisorWrites(const std::vector<machine::PortAccess>& log) {
    std::vector<uint16_t> divisors;
    std::vector<uint8_t> bytes;
    for (const auto& a : log) {
        if (a.isWrite && a.port == 0x40) bytes.push_back(a.value);
    }
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) divisors.push_back(uint16_t(bytes[i] | (bytes[i + 1] << 8)));
    return divisors;
}

// The linear pitch of an A0/B0 write pair.
inline int pitchOf(uint8_t a0, uint8_t b0) {
    const int block = (b0 >> opl2::kBlockShift) & opl2::kBlockBits;
    return block * 344 + (a0 | ((b0 & opl2::kFNumberHighBits) << 8)) - 342;
}

// The linear pitches a channel was keyed on, in order: each key-on write to
// B0 with the A0 value before it.
inline std::vector<int> pitchesWritten(const std::vector<RegWrite>& writes, int channel) {
    std::vector<int> pitches;
    uint8_t low = 0;
    for (const auto& w : writes) {
        if (w.reg == opl2::kRegFNumberLow + channel) low = w.value;
        if (w.reg == opl2::kRegKeyBlock + channel && (w.value & opl2::kKeyOn))
            pitches.push_back(pitchOf(low, w.value));
    }
    return pitches;
}

// A PC with a synthesizer, made current, and the player's globals as a fresh
// program has them.
class PlayerTest : public ::testing::Test {
protected:
    explicit PlayerTest(bool synth = true) : machine_({.synthPresent = synth, .logPorts = true}) {}
    void SetUp() override {
        machine_.makeCurrent();
        resetMusicState();
        state_ = PlayerState{};
    }
    // Starts the player (mode 1 by default: the test calls the ticks) and
    // forgets the start-up's port accesses.
    void start(const ModuleBuilder& builder, uint8_t mode = 1) {
        bytes_ = builder.bytes();
        module_ = {bytes_.data(), uint16_t(bytes_.size())};
        startMusic(module_, state_, mode);
        machine_.clearPortLog();
    }
    // Runs `count` ticks and returns their register writes.
    std::vector<RegWrite> tick(int count = 1) {
        machine_.clearPortLog();
        for (int i = 0; i < count; ++i) playerTick();
        return registerWrites(machine_.portLog());
    }
    // Runs the five effect ticks of the start, up to just before the first row tick.
    void skipToFirstRow() { tick(5); }

    machine::PcMachine machine_;
    std::vector<uint8_t> bytes_;
    AmdModule module_{};
    PlayerState state_{};
};

}  // namespace musictest
