// Our own YM3812 (OPL2) emulator. It has no clock of its own: the host owns
// time and asks for samples at the chip's native rate.
//
// API contract (the implementation may add to it, not change it):
//   reset, writeAddress (port 0x388 write), writeData (port 0x389 write),
//   writeRegister, readStatus (port 0x388 read), registerValue,
//   generate (mono samples at ~49 715.9 Hz; the timers advance with them).
//
// The model follows the die-level behaviour of the chip (decapsulated ROMs,
// transistor-level model) where emulators disagree; each such choice is noted
// beside the code that makes it.
//
// ---------------------------------------------------------------------------
// Register map (all registers are write-only; the fields are named in
// platform/opl2_registers.h)
// ---------------------------------------------------------------------------
//  0x01        test. bit 5 WSE: waveform select enable (0xE0..0xF5 writes are
//              ignored while clear). The other bits are chip test modes and
//              are stored but have no effect here.
//  0x02        Timer 1 preset, 8 bits, one tick = 4 samples (80.46 us)
//  0x03        Timer 2 preset, 8 bits, one tick = 16 samples (321.8 us)
//  0x04        timer control
//                bit 7  IRQ-RESET: clears both flags; the other bits of this
//                       write are ignored (mask and start keep their values)
//                bit 6  MASK T1: flag 1 held clear while set
//                bit 5  MASK T2: flag 2 held clear while set
//                bit 1  START T2 (0->1 loads the preset; 0 stops the timer)
//                bit 0  START T1
//  0x08        bit 7 CSM: every operator is keyed for one sample at each
//                    Timer 1 overflow
//              bit 6 NTS: key-scale note select (0: F-number bit 9, 1: bit 8)
//  0x20+op     bit 7 AM (tremolo), bit 6 VIB (vibrato), bit 5 EGT (1 holds
//              the sustain level, 0 keeps releasing while keyed), bit 4 KSR,
//              bits 3-0 MULT (x0.5 1 2 3 4 5 6 7 8 9 10 10 12 12 15 15)
//  0x40+op     bits 7-6 KSL, read bit 7 = 1.5 dB/oct, bit 6 = 3 dB/oct
//              (field 1 = 3 dB, 2 = 1.5 dB, 3 = 6 dB per octave);
//              bits 5-0 TL, 0.75 dB per step
//  0x60+op     bits 7-4 AR attack rate, bits 3-0 DR decay rate (0 = frozen)
//  0x80+op     bits 7-4 SL sustain level (3 dB steps, 15 = 93 dB),
//              bits 3-0 RR release rate
//  0xA0+ch     F-number bits 7-0
//  0xB0+ch     bit 5 KEY-ON, bits 4-2 BLOCK, bits 1-0 F-number bits 9-8
//  0xBD        bit 7 AM depth (4.875 dB / 1.125 dB), bit 6 vibrato depth
//              (F/128 / F/256), bit 5 rhythm mode, bits 4-0 key bits of
//              BD, SD, TOM, TC (top cymbal), HH (hi-hat)
//  0xC0+ch     bits 3-1 FB feedback (0 off, 1..7), bit 0 CON (0 FM, 1
//              additive). Bits 7-4 do nothing on an OPL2.
//  0xE0+op     bits 1-0 WS waveform (sine, half sine, abs sine, quarter
//              pulses); written only while WSE = 1, used whatever WSE is
//
//  op = operator offset 0x00-0x05, 0x08-0x0D, 0x10-0x15; the modulator of
//  channel c is at offset 8*(c/3) + c%3, its carrier 3 above. Offsets 0x06,
//  0x07, 0x0E, 0x0F, 0x16-0x1F and channels 9-15 are not decoded (ignored).
//  Rhythm roles: BD = channel 6 (both operators), HH = 0x11, SD = 0x14,
//  TOM = 0x12, TC = 0x15.
//
// Status (port 0x388 read): bit 7 IRQ (flag 1 OR flag 2), bit 6 Timer 1 flag,
// bit 5 Timer 2 flag, bits 4-0 read 0b00110 as on real YM3812 boards (an
// OPL3 reads 0 there). Reading has no side effect.
// ---------------------------------------------------------------------------
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/opl2_registers.h"

namespace opl2 {

constexpr uint32_t kMasterClockHz = 3579545;
constexpr uint32_t kMasterClocksPerSample = 72;
constexpr double kSampleRateHz = double(kMasterClockHz) / kMasterClocksPerSample;  // ~49 715.9

constexpr int kChannelCount = 9;
constexpr int kOperatorCount = 18;

// Envelope generator stages.
enum class EnvelopeStage : uint8_t { kAttack, kDecay, kSustain, kRelease };

// One operator's internal state, for tests and inspection tools.
struct OperatorView {
    uint16_t envelopeLevel;  // 0 (loudest) .. 511 (silent), 0.1875 dB units
    EnvelopeStage stage;
    uint32_t phase;           // 19-bit accumulator
    uint32_t phaseIncrement;  // per sample, 19-bit (vibrato included)
};

// 64-byte aligned (the vector path's data); plain new and containers cope.
class Chip {
public:
    Chip();
    ~Chip();
    void reset();                        // power-on state: every register 0, all silent
    void writeAddress(uint8_t address);  // port 0x388 write
    void writeData(uint8_t value);       // port 0x389 write: to the latched address
    void writeRegister(uint8_t reg, uint8_t value);
    uint8_t readStatus() const;                // port 0x388 read
    uint8_t registerValue(uint8_t reg) const;  // last value written (inspection)
    // Renders `count` mono samples at the chip's rate; the timers advance too.
    // The level is the chip's own digital sum at a fixed gain of one (the
    // DAC's full scale is the 16-bit full scale): one operator at full level
    // peaks at +-4084, about -18 dBFS, so a nine-voice song sits at a normal
    // level; louder sums saturate at the 16-bit limits. Never normalised.
    void generate(int16_t* out, size_t count);

    // The chip hands its sum to the YM3014B DAC as a 3-bit exponent and a
    // 10-bit mantissa, dropping low bits of loud samples. On by default (that
    // is what a real card plays); off gives the plain saturated sum.
    void setDacTruncation(bool enabled) { dacTruncation_ = enabled; }
    // The YM3812 leaves an operator its envelope has silenced out of the sum.
    // An OPL3 still adds its 0 or -1; off reproduces that, for comparing
    // with an OPL3 model sample for sample. On by default.
    void setSilentOperatorsMuted(bool muted) {
        silentOperatorsMuted_ = muted;
        envelopesSettled_ = vectorSetUpValid_ = false;
    }
    // Melodic channels go through an AVX-512 path where the CPU has one (BW
    // and VBMI: Ice Lake, Zen 4 and later); it gives the same samples as the
    // portable path (off: always portable).
    void setVectorPath(bool enabled);
    bool vectorPathActive() const { return useVector_; }
    uint64_t samplesGenerated() const { return sampleIndex_; }
    // slot 0..17 in the chip's order (register offset minus 2 per 8).
    OperatorView inspectOperator(int slot) const;

private:
    using EgState = EnvelopeStage;

    struct Operator {
        // Register fields.
        bool tremolo = false, vibrato = false, sustainHold = false, keyScaleRate = false;
        uint8_t multiplierCode = 0;
        uint8_t keyScaleLevel = 0, totalLevel = 0;
        uint8_t attackRate = 0, decayRate = 0, sustainLevel = 0, releaseRate = 0;
        uint8_t waveform = 0;
        // Derived from registers.
        uint8_t effectiveAttack = 0, effectiveDecay = 0, effectiveRelease = 0;  // 0 = frozen
        uint8_t sustainCompare = 0;                                             // level / 16 that ends the decay
        uint16_t baseAttenuation = 0;                                           // 4*TL + KSL, EG units
        uint32_t phaseStep = 0;  // per-sample increment, in the top 19 bits
        const uint16_t* waveTable = nullptr;
        // Phase generator: 19-bit accumulator kept in the top bits of 32.
        uint32_t phase = 0;
        // Envelope generator.
        uint16_t level = 511;
        EgState state = EgState::kRelease;
        uint8_t keySources = 0;   // kKeyChannel | kKeyDrum | kKeyCsm
        bool keySeen = false;     // the key as the envelope last sampled it
        bool keyToggled = false;  // key changed since the envelope last looked
        bool phaseResetDue = false;
    };

    struct Channel {
        uint16_t fNumber = 0;
        uint8_t block = 0;
        uint8_t keyScaleNumber = 0;  // for KSR: 2*block + the F-number bit NTS picked when written
        bool keyOn = false;
        uint8_t feedback = 0;
        bool additive = false;
        int16_t history[2] = {0, 0};  // modulator's last two outputs
    };

    // Per-block envelope output of one operator, sample by sample: 8*T
    // (clamped; for carriers the muted offset when muted) and, for
    // modulators, whether the output may join the sum.
    static constexpr int kBlockSamples = 64;
    struct OperatorBlock {
        uint32_t attenuation[kBlockSamples];
        int32_t mixMask[kBlockSamples];
        uint32_t phaseIndex[kBlockSamples];  // see computePhaseIndexes
        int32_t feedbackShift;               // modulators: 9 - FB, or 14 for none
        // The arrays hold one value throughout: these, for this many samples.
        uint32_t uniformAttenuation;
        int32_t uniformMask, uniformSamples;
        // Whether the arrays of a uniform block are written out too: only
        // the portable path reads them (see fillUniformArrays).
        bool uniformArraysWritten;
    };
    // Blocks in channel order, modulator then carrier, so that a group of
    // channels is one run of memory.
    static constexpr int blockOfSlot(int slot) { return (slot / 6 * 3 + slot % 3) * 2 + (slot % 6 >= 3); }

    struct ResetTag {};
    explicit Chip(ResetTag);

    void writeTestRegister(uint8_t value);
    void writeTimerControl(uint8_t value);
    void writeNoteSelect(uint8_t value);
    void writeOperator20(int slot, uint8_t value);
    void writeOperator40(int slot, uint8_t value);
    void writeOperator60(int slot, uint8_t value);
    void writeOperator80(int slot, uint8_t value);
    void writeOperatorE0(int slot, uint8_t value);
    void writeChannelA0(int channel, uint8_t value);
    void writeChannelB0(int channel, uint8_t value);
    void writeRhythm(uint8_t value);
    void writeChannelC0(int channel, uint8_t value);

    void updateChannelOperators(int channel);
    void updateKeyScaleNumber(Channel& ch) const;
    void updateRates(Operator& op, const Channel& ch);
    void updateKeyScaleLevel(Operator& op, const Channel& ch);
    void updatePhaseStep(Operator& op, const Channel& ch);
    void setKeySource(Operator& op, uint8_t source, bool on);
    bool keyEventPending() const;

    static void envelopePass(Operator& op, bool key, uint64_t stepLow, uint64_t stepHigh);
    static bool envelopeFrozen(const Operator& op);
    static bool envelopeTransitionDue(const Operator& op);
    static int currentRate(const Operator& op);
    void computeTickSamples(int sampleCount, uint64_t* tickSamples) const;
    void computePhaseIndexes(int sampleCount);
    void renderGroup(int firstChannel, int sampleCount, int32_t* mix, int32_t* carrierMix = nullptr);

    // The vector path: 32 16-bit lanes, modulators of channels 0-8 in lanes
    // 0-8 and their carriers in lanes 16-24, one sample behind, so that one
    // pass evaluates every operator and each carrier meets its modulator's
    // output of the same sample. Row t of the tables feeds pass t.
    static constexpr int kLanes = 32;
    static constexpr int kCarrierLane = 16;
    struct alignas(64) VectorBlock {  // every array is read as 64-byte vectors
        // Per pass for the lanes in attenuationRows / heardRows, else the
        // block's one value. Carriers and heard masks are one sample late.
        alignas(64) uint16_t attenuation[kBlockSamples + 1][kLanes];
        alignas(64) uint16_t heardModulator[kBlockSamples + 1][kLanes];  // lanes 0-8
        alignas(64) uint16_t blockAttenuation[kLanes];
        alignas(64) uint16_t blockHeard[kLanes];
        alignas(64) uint32_t phase[kLanes];  // accumulators, modulators less the feedback bias
        alignas(64) uint32_t step[kLanes];
        alignas(64) uint16_t feedbackShift[kLanes];
        alignas(64) uint16_t fmInput[kLanes];     // carrier lanes: 0xFFFF when the channel uses FM
        alignas(64) uint16_t last[kLanes];        // modulator lanes: o[n-1]
        alignas(64) uint16_t beforeLast[kLanes];  // and o[n-2]
        // Lanes 6-8: channels 6-8's carriers' output of the sample before
        // the block, which goes out with the block's first sample (see
        // renderChannels); afterwards that of the block's last sample.
        alignas(64) int16_t lateHeard[kLanes / 2];
        uint32_t attenuationRows, heardRows;
        uint32_t negativeHalfLanes, zeroHalfLanes, zeroQuarterLanes;  // waveforms 0, 1, 3
    };
    // Writes the block's finished samples (the DAC step included) to `out`.
    void renderChannelsVector(int sampleCount, int16_t* out);
    void writeVectorColumn(int lane, const OperatorBlock& block, int sampleCount, int delay, bool heard);
    static bool vectorPathAvailable();
#if defined(__x86_64__) && defined(__GNUC__)
    static constexpr bool kVectorPathBuilt = true;
#else
    static constexpr bool kVectorPathBuilt = false;  // elsewhere its code is left out
#endif
    static void renderVectorBlock(VectorBlock& v, int sampleCount, int16_t* out, bool dacTruncation);
    template <bool kRows>  // false: no per-pass rows, every lane holds one value
    static void renderVectorPasses(VectorBlock& v, int sampleCount, int16_t* out, bool dacTruncation);
    template <int K, bool kCarriersApart>
    static void renderChannelGroup(const OperatorBlock* b, int n, unsigned additive, unsigned hiddenModulator,
                                   int32_t* mix, int32_t* carrierMix, int16_t (*history)[2], const uint16_t* waves,
                                   const int16_t* output);
    template <int K, unsigned kAdditive, unsigned kHiddenModulator = 0, bool kCarriersApart = false>
    static void renderConnectedGroup(const OperatorBlock* b, int n, int32_t* mix, int32_t* carrierMix,
                                     int16_t (*history)[2], const uint16_t* waves, const int16_t* output);

    size_t nextBlockLength(size_t remaining) const;
    void beginBlock();
    struct EnvelopeOutput {
        uint32_t attenuation;  // 8*T, or the muted offset of a carrier
        int32_t mask;          // 0 when the output leaves the sum
    };
    EnvelopeOutput envelopeOutput(int slot) const;
    void fillEnvelope(int slot, int from, int to);
    void fillEnvelopeUniform(int slot);
    void runKeyPass();
    void runBlockEnvelopes(int sampleCount);
    void fillUniformArrays();
    void renderChannels(int sampleCount, int32_t* mix);
    void renderRhythm(int sampleCount, int32_t* mix, int32_t* late);
    void advanceTimers(int sampleCount);
    uint32_t samplesToTimer1Overflow() const;

    uint8_t registers_[256] = {};
    uint8_t address_ = 0;
    Operator operators_[kOperatorCount];
    Channel channels_[kChannelCount];

    bool waveformSelectEnabled_ = false;
    bool csm_ = false, noteSelect_ = false;
    bool deepTremolo_ = false, deepVibrato_ = false, rhythm_ = false;
    bool tremoloDepthSeen_ = false;  // the depth the next sample's tremolo was latched with
    bool dacTruncation_ = true;
    bool silentOperatorsMuted_ = true;

    // Timers.
    uint8_t timerPreset_[2] = {0, 0};
    uint8_t timerCounter_[2] = {0, 0};
    bool timerRunning_[2] = {false, false};
    bool timerMasked_[2] = {false, false};
    bool timerFlag_[2] = {false, false};
    bool csmPulse_ = false;   // Timer 1 overflowed with CSM on
    bool csmKeying_ = false;  // the CSM key is on for this one sample
    bool keyDirty_ = false;   // some key changed since the envelopes looked
    // Nothing has changed since the last block: every envelope was frozen
    // and blocks_ still hold their values; vector_ still holds its set-up
    // (accumulators and histories included). Any write clears both.
    bool envelopesSettled_ = false;
    // The sum of channels 6-8's carriers of the last sample generated, heard
    // in the next (doubled there in rhythm mode).
    int32_t lateSum_ = 0;
    bool vectorSetUpValid_ = false;

    // Global clocks: everything counts from the first sample after reset.
    uint64_t sampleIndex_ = 0;
    uint8_t vibratoPosition_ = 0;
    uint8_t tremoloUnits_ = 0;
    uint32_t noise_ = 1;               // the noise LFSR as of sample noiseSampleIndex_
    uint32_t latchedCymbalIndex_ = 0;  // the cymbal's phase index as the hi-hat reads it
    uint64_t noiseSampleIndex_ = 0;

    OperatorBlock blocks_[kOperatorCount];  // by blockOfSlot

    bool vectorAllowed_ = true;
    bool useVector_ = false;
    VectorBlock vector_;
};

}  // namespace opl2
