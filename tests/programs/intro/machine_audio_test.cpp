// The live sound path end to end through SDL's disk device (a real device
// that writes what it plays to a file): at the chip's rate every sample the
// machine makes reaches the device unchanged but for the output gain, none
// lost or repeated, and machine time is exactly the samples played.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/sound/audio_resampler.h"
#include "machine/pc_machine.h"
#include "programs/intro/machine_audio.h"

namespace {

// A held two-operator tone on channel 0, the same on any machine.
void strikeTone(machine::PcMachine& machine) {
    const uint8_t writes[][2] = {{0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x77}, {0xA0, 0x98},
                                 {0x23, 0x01}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x77}, {0xB0, 0x31}};
    for (const auto& w : writes) {
        machine.outByte(0x388, w[0]);
        machine.outByte(0x389, w[1]);
    }
}

TEST(MachineAudio, ChipRateDevicePlaysEveryChipSampleOnce) {
    char path[] = "/tmp/machine-audio-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path, 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();

    machine::PcMachine live;
    strikeTone(live);
    uint64_t liveSamples = 0;
    {
        intro::MachineAudio audio(live);
        std::string error;
        ASSERT_TRUE(audio.open(error)) << error;
        EXPECT_EQ(audio.deviceRateHz(), 49716);
        audio.start();
        SDL_Delay(300);
        audio.close();
        liveSamples = live.oplSamples();
    }
    SDL_QuitSubSystem(SDL_INIT_AUDIO);

    std::vector<float> device;
    {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        device.resize(size_t(in.tellg()) / sizeof(float));
        in.seekg(0);
        in.read(reinterpret_cast<char*>(device.data()), std::streamsize(device.size() * sizeof(float)));
    }
    std::remove(path);
    // SDL's device thread runs from the open and plays silence until start:
    // under load a silent buffer or two may come first.
    size_t silentBuffers = 0;
    while ((silentBuffers + 1) * 1024 <= device.size() &&
           std::all_of(device.begin() + long(silentBuffers * 1024),
                       device.begin() + long((silentBuffers + 1) * 1024), [](float v) { return v == 0.0f; })) {
        ++silentBuffers;
    }
    device.erase(device.begin(), device.begin() + long(silentBuffers * 1024));
    ASSERT_GE(device.size(), 1024u) << "not one buffer played";
    // Whole buffers only; the machine ran for every one of them (the last
    // may have been made and not yet written when the device closed).
    EXPECT_EQ(device.size() % 1024, 0u);
    EXPECT_GE(liveSamples, device.size());
    EXPECT_LE(liveSamples, device.size() + 1024);
    EXPECT_EQ(live.pitClocks() % machine::kPitClocksPerOplSample, 0u);

    machine::PcMachine twin;
    strikeTone(twin);
    std::vector<float> expected;
    twin.advance(uint64_t(device.size()) * machine::kPitClocksPerOplSample,
                 [&](const int16_t* samples, size_t count) {
                     for (size_t i = 0; i < count; ++i) expected.push_back(frontend::chipToFloat(samples[i]));
                 });
    ASSERT_EQ(expected.size(), device.size());
    size_t firstDifference = 0;
    while (firstDifference < device.size() && device[firstDifference] == expected[firstDifference])
        ++firstDifference;
    EXPECT_EQ(firstDifference, device.size()) << "first difference at sample " << firstDifference;
    float peak = 0;
    for (float v : device) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.05f) << "the tone is missing";
}

}  // namespace
