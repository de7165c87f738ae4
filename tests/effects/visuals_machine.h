// A PC model with the WorkBuffer at a fixed segment, for the picture tests.
#pragma once

#include <gtest/gtest.h>

#include <stdint.h>

#include <cstring>
#include <ostream>
#include <tuple>
#include <vector>

#include "canvas/work_buffer.h"
#include "machine/pc_machine.h"

// Gives the picture tests a PC whose work buffer lies at a known place, with ways to read back
// what was drawn. The constructor makes the machine current and points introWorkBuffer at segment
// 0x2000, so code drawing through it writes where work() and cell() look. litCells() returns cells
// already in the order of Cell's operator<, y before x, so its result compares directly with a
// sorted expected list.
struct Cell {
    int x, y, value;
    bool operator==(const Cell& o) const { return std::tie(x, y, value) == std::tie(o.x, o.y, o.value); }
    bool operator<(const Cell& o) const { return std::tie(y, x, value) < std::tie(o.y, o.x, o.value); }
};

inline std::ostream& operator<<(std::ostream& out, const Cell& c) {
    return out << "(" << c.x << ", " << c.y << ") = " << c.value;
}

class VisualsMachine : public ::testing::Test {
protected:
    static constexpr uint16_t kSegment = 0x2000;

    VisualsMachine() {
        machine_.makeCurrent();
        buffer_ = WorkBuffer{kSegment};
        introWorkBuffer = buffer_;
    }

    // Where the shell's block would hold a part's tables: past the WorkBuffer's
    // 4040 paragraphs. Zero, as the block is when the shell acquires it.
    static constexpr uint16_t kTablesSegment = 0x3000;

    uint8_t* work() { return machine_.memory() + (uint32_t{kSegment} << 4); }
    // A part's tables (EffectsTables, Render3dTables) in the model's memory.
    template <typename Tables>
    Tables& tablesAt(uint16_t segment) {
        return *reinterpret_cast<Tables*>(machine_.memory() + (uint32_t{segment} << 4));
    }
    uint8_t* vga() { return machine_.vgaMemory(); }
    uint8_t& cell(int x, int y) { return work()[kWorkWidth * y + x]; }

    // Every non-zero cell of the whole buffer (rows 200 and 201 included), in
    // row order.
    std::vector<Cell> litCells() {
        std::vector<Cell> cells;
        for (int y = 0; y < kWorkRows; ++y) {
            for (int x = 0; x < kWorkWidth; ++x) {
                if (cell(x, y) != 0) cells.push_back({x, y, cell(x, y)});
            }
        }
        return cells;
    }

    void expectScreenShowsPicture() {
        EXPECT_EQ(0, std::memcmp(vga(), work(), uint32_t{kWorkWidth} * kPictureRows))
            << "the screen differs from rows 0-199 of the buffer";
    }

    machine::PcMachine machine_;
    WorkBuffer buffer_{};
};
