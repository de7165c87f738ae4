// The 256-colour palette the VGA BIOS loads on a mode set: the 16 EGA
// colours, a 16-step grey ramp, a 24-hue wheel in three saturations at three
// intensities, and eight blacks. 6-bit components.
#pragma once

#include <stdint.h>

#include <array>

namespace machine {

namespace detail {

using Rgb = std::array<uint8_t, 3>;
using Palette = std::array<Rgb, 256>;

constexpr Palette makeVgaDefaultPalette() {
    Palette p{};
    constexpr uint8_t ega[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                    {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
    constexpr uint8_t grey[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // Each block of 24 hues steps its components through five levels.
    constexpr uint8_t levels[9][5] = {{0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
                                      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
                                      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
    // Blue, through magenta, red, yellow, green and cyan, back towards blue.
    constexpr uint8_t hue[24][3] = {{0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3},
                                    {4, 0, 2}, {4, 0, 1}, {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0},
                                    {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0}, {0, 4, 0}, {0, 4, 1},
                                    {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
    for (int i = 0; i < 16; ++i) p[i] = {ega[i][0], ega[i][1], ega[i][2]};
    for (int i = 0; i < 16; ++i) p[16 + i] = {grey[i], grey[i], grey[i]};
    for (int block = 0; block < 9; ++block) {
        for (int h = 0; h < 24; ++h) {
            p[32 + block * 24 + h] = {levels[block][hue[h][0]], levels[block][hue[h][1]], levels[block][hue[h][2]]};
        }
    }
    return p;  // 248..255 stay black
}

}  // namespace detail

inline constexpr detail::Palette kVgaDefaultPalette = detail::makeVgaDefaultPalette();

}  // namespace machine
