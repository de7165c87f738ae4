#include "machine/opl2/opl2.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "machine/opl2/opl2_tables.h"

namespace opl2 {

namespace {

using detail::kKeyScaleRom;
using detail::kMaxAttenuation8;
using detail::kMultiplierTimesTwo;

constexpr uint8_t kKeyChannel = 1;
constexpr uint8_t kKeyDrum = 2;
constexpr uint8_t kKeyCsm = 4;

constexpr int kSilentLevel = 511;
constexpr int kSilentZone = 504;  // top six level bits all ones
constexpr int kPhaseShift = 13;   // 19-bit accumulator in the top of 32 bits
constexpr int kIndexShift = 22;   // top 10 bits: the waveform index

constexpr int kTremoloSamplesPerStep = 64;
// Tremolo: a triangle of 210 positions, 0 up to 105 and back down to 1, one
// per 64 samples (die model and MAME's verified table; DOSBox steps 52 x 256).
constexpr int kTremoloPositions = 210;
constexpr int kVibratoSamplesPerStep = 1024;
constexpr int kNoiseStepsPerSample = 18;  // the LFSR shifts once per slot
constexpr uint32_t kNoisePeriod = (1u << 23) - 1;
constexpr int kNoiseHiHatTap = 13;  // HH is slot 13, SD slot 16: the
constexpr int kNoiseSnareTap = 16;  // bits they see later in the sample

// Operator offset (low 5 bits of 0x20..0xF5) to slot 0..17, -1 if unused.
constexpr int slotOfOffset(int offset) {
    if (offset >= 0x16 || (offset & 7) >= 6) return -1;
    return offset - 2 * (offset >> 3);
}
constexpr int channelOfSlot(int slot) { return slot / 6 * 3 + slot % 6 % 3; }
constexpr int modulatorSlot(int channel) { return channel / 3 * 6 + channel % 3; }
constexpr int carrierSlot(int channel) { return modulatorSlot(channel) + 3; }

// Per slot: its channel and whether it is the channel's modulator.
struct SlotPlace {
    uint8_t channel;
    bool modulator;
};
constexpr std::array<SlotPlace, 18> makeSlotPlaces() {
    std::array<SlotPlace, 18> places{};
    for (int slot = 0; slot < 18; ++slot) places[size_t(slot)] = {uint8_t(channelOfSlot(slot)), slot % 6 < 3};
    return places;
}
constexpr auto kSlotPlaces = makeSlotPlaces();

constexpr int kBassDrumSlots[2] = {12, 15};
constexpr int kHiHatSlot = 13, kTomSlot = 14, kSnareSlot = 16, kCymbalSlot = 17;

// ----- Envelope clock --------------------------------------------------
// One 2-bit step class per effective rate 0..63 for a given sample, held as
// two 64-bit masks (bit r of `low` is class bit 0, of `high` class bit 1).
struct StepMasks {
    uint64_t low = 0, high = 0;
};

constexpr int stepClass(const StepMasks& m, int rate) {
    return int((m.low >> rate) & 1) | int(((m.high >> rate) & 1) << 1);
}

constexpr void setClass(StepMasks& m, int rate, int cls) {
    if (cls & 1) m.low |= uint64_t(1) << rate;
    if (cls & 2) m.high |= uint64_t(1) << rate;
}

// Rates 4..47 step once, on EG-tick samples whose counter has z trailing
// zero bits (of 13): z = 11 - rate_hi, or 12 - rate_hi if rate_lo bit 1, or
// 13 - rate_hi if rate_lo bit 0. Average (4 + rate_lo)/4 * 2^(rate_hi - 13).
constexpr std::array<StepMasks, 13> makeTickMasks() {
    std::array<StepMasks, 13> masks{};
    for (int z = 0; z < 13; ++z) {
        for (int rate = 4; rate < 48; ++rate) {
            int hi = rate >> 2, lo = rate & 3;
            if (z == 11 - hi || (z == 12 - hi && (lo & 2)) || (z == 13 - hi && (lo & 1)))
                setClass(masks[z], rate, 1);
        }
    }
    return masks;
}

// Rates 48..63 may step every sample: class (rate_hi - 12) + x, at most 3,
// x from a pattern chosen by rate_lo and indexed by the counter's low two
// bits; a class of 0 (rate_hi 12, x 0) still steps once on EG ticks.
constexpr std::array<StepMasks, 8> makeFastMasks() {
    constexpr uint8_t kPattern[4][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 1, 0}, {1, 1, 1, 0}};
    std::array<StepMasks, 8> masks{};
    for (int counterLow = 0; counterLow < 4; ++counterLow) {
        for (int tick = 0; tick < 2; ++tick) {
            StepMasks& m = masks[counterLow * 2 + tick];
            for (int rate = 48; rate < 64; ++rate) {
                int cls = std::min(3, (rate >> 2) - 12 + kPattern[rate & 3][counterLow]);
                if (cls == 0) cls = tick;
                setClass(m, rate, cls);
            }
        }
    }
    return masks;
}

constexpr auto kTickMasks = makeTickMasks();
constexpr auto kFastMasks = makeFastMasks();

// The EG counter counts ticks, the odd samples. Each tick's decision, and
// the fast rates' pattern on both samples of a tick, read the count latched
// at the tick before: at sample s that is the number of ticks before s, less
// one (0 for the first two ticks). Measured against a die-level model: slow
// rates step 4 samples later than with the live count, and the pattern
// pairs an even sample with the odd one after it.
constexpr uint32_t latchedEgCounter(uint64_t sampleIndex) {
    return sampleIndex < 2 ? 0 : uint32_t(sampleIndex >> 1) - 1;
}

StepMasks stepMasksAt(uint64_t sampleIndex) {
    int tick = int(sampleIndex & 1);
    uint32_t counter = latchedEgCounter(sampleIndex);
    StepMasks m = kFastMasks[(counter & 3) * 2 + tick];
    uint32_t low13 = counter & 0x1FFF;
    if (tick && low13 != 0) {
        const StepMasks& t = kTickMasks[std::countr_zero(low13)];
        m.low |= t.low;
        m.high |= t.high;
    }
    return m;
}

constexpr int effectiveRate(int rate4, int keyScale) {
    return rate4 == 0 ? 0 : std::min(63, 4 * rate4 + keyScale);  // 0: frozen
}

// F-number offset of the vibrato LFO at `position` 0..7.
int vibratoOffset(int fNumber, int position, bool deep) {
    int shift = deep ? 0 : 1;
    int peak = fNumber >> (7 + shift), half = fNumber >> (8 + shift);
    constexpr int8_t kShape[8][2] = {{0, 0}, {0, 1}, {1, 0}, {0, 1}, {0, 0}, {0, -1}, {-1, 0}, {0, -1}};
    return kShape[position][0] * peak + kShape[position][1] * half;
}

}  // namespace

Chip::Chip() { reset(); }
Chip::~Chip() = default;

OperatorView Chip::inspectOperator(int slot) const {
    const Operator& op = operators_[slot];
    return {op.level, op.state, op.phase >> kPhaseShift, op.phaseStep >> kPhaseShift};
}

void Chip::reset() {
    bool dac = dacTruncation_, muted = silentOperatorsMuted_, vector = vectorAllowed_;
    *this = Chip(ResetTag{});
    dacTruncation_ = dac;
    silentOperatorsMuted_ = muted;
    setVectorPath(vector);
}

Chip::Chip(ResetTag) {
    for (int slot = 0; slot < kOperatorCount; ++slot) operators_[slot].waveTable = detail::tables().waveform[0];
    std::memset(blocks_, 0, sizeof blocks_);
    std::memset(&vector_, 0, sizeof vector_);
    // Unused lanes stay muted for good.
    std::fill(vector_.blockAttenuation, vector_.blockAttenuation + kLanes, uint16_t(detail::kMutedAttenuation));
    useVector_ = vectorAllowed_ && vectorPathAvailable();
}

void Chip::setVectorPath(bool enabled) {
    vectorAllowed_ = enabled;
    vectorSetUpValid_ = false;
    useVector_ = enabled && vectorPathAvailable();
}

// ----- Ports ------------------------------------------------------------

void Chip::writeAddress(uint8_t address) { address_ = address; }

uint8_t Chip::readStatus() const {
    uint8_t status = kStatusIdleBits;
    if (timerFlag_[0]) status |= kStatusTimer1;
    if (timerFlag_[1]) status |= kStatusTimer2;
    if (status & (kStatusTimer1 | kStatusTimer2)) status |= kStatusIrq;
    return status;
}

uint8_t Chip::registerValue(uint8_t reg) const { return registers_[reg]; }

void Chip::writeRegister(uint8_t reg, uint8_t value) {
    writeAddress(reg);
    writeData(value);
}

void Chip::writeData(uint8_t value) {
    uint8_t reg = address_;
    envelopesSettled_ = vectorSetUpValid_ = false;
    registers_[reg] = value;
    int slot = slotOfOffset(reg & 0x1F);
    switch (reg & 0xE0) {
    case 0x00:
        if (reg == kRegTest) writeTestRegister(value);
        else if (reg == kRegTimer1Preset) timerPreset_[0] = value;
        else if (reg == kRegTimer2Preset) timerPreset_[1] = value;
        else if (reg == kRegTimerControl) writeTimerControl(value);
        else if (reg == kRegCsmNoteSelect) writeNoteSelect(value);
        break;
    case kRegCharacter:
        if (slot >= 0) writeOperator20(slot, value);
        break;
    case kRegLevels:
        if (slot >= 0) writeOperator40(slot, value);
        break;
    case kRegAttackDecay:
        if (slot >= 0) writeOperator60(slot, value);
        break;
    case kRegSustainRelease:
        if (slot >= 0) writeOperator80(slot, value);
        break;
    case kRegFNumberLow:  // 0xA0-0xBF: F-numbers, keys and blocks, rhythm
        // The die's channel decoder would alias 0xA9.. onto channels 0-2;
        // a well-behaved program never writes there, so they are ignored.
        if (reg <= kRegFNumberLow + 8) writeChannelA0(reg - kRegFNumberLow, value);
        else if (reg >= kRegKeyBlock && reg <= kRegKeyBlock + 8) writeChannelB0(reg - kRegKeyBlock, value);
        else if (reg == kRegRhythm) writeRhythm(value);
        break;
    case kRegFeedbackConnection:
        if (reg <= kRegFeedbackConnection + 8) writeChannelC0(reg - kRegFeedbackConnection, value);
        break;
    case kRegWaveform:
        if (slot >= 0) writeOperatorE0(slot, value);
        break;
    default:
        break;
    }
}

// ----- Register groups ----------------------------------------------------

void Chip::writeTestRegister(uint8_t value) {
    // Only WSE is modelled; the test bits (forced full volume, timer and LFO
    // speed-ups, phase hold) are for the factory, not for programs.
    waveformSelectEnabled_ = (value & kWaveformSelectEnable) != 0;
}

void Chip::writeTimerControl(uint8_t value) {
    if (value & kTimerIrqReset) {  // IRQ-RESET: every other bit of this write is ignored
        timerFlag_[0] = timerFlag_[1] = false;
        return;
    }
    for (int t = 0; t < 2; ++t) {
        timerMasked_[t] = (value & (t == 0 ? kTimerMask1 : kTimerMask2)) != 0;
        if (timerMasked_[t]) timerFlag_[t] = false;  // a mask holds its flag clear
        bool start = (value & (1 << t)) != 0;
        if (start && !timerRunning_[t]) timerCounter_[t] = timerPreset_[t];  // rising edge only
        if (!start) timerCounter_[t] = 0;
        timerRunning_[t] = start;
    }
}

void Chip::writeNoteSelect(uint8_t value) {
    // A channel's key-scale number is worked out when its F-number or block
    // is written: NTS changes nothing until then (measured against a
    // die-level model).
    csm_ = (value & kCsmMode) != 0;
    noteSelect_ = (value & kNoteSelect) != 0;
}

void Chip::writeOperator20(int slot, uint8_t value) {
    Operator& op = operators_[slot];
    op.tremolo = (value & kTremolo) != 0;
    op.vibrato = (value & kVibrato) != 0;
    op.sustainHold = (value & kSustainHold) != 0;
    op.keyScaleRate = (value & kKeyScaleRate) != 0;
    op.multiplierCode = value & kMultipleBits;
    const Channel& ch = channels_[channelOfSlot(slot)];
    updatePhaseStep(op, ch);
    updateRates(op, ch);
}

void Chip::writeOperator40(int slot, uint8_t value) {
    Operator& op = operators_[slot];
    op.keyScaleLevel = value >> kKeyScaleLevelShift;
    op.totalLevel = value & kTotalLevelBits;
    updateKeyScaleLevel(op, channels_[channelOfSlot(slot)]);
}

void Chip::writeOperator60(int slot, uint8_t value) {
    Operator& op = operators_[slot];
    op.attackRate = value >> kHighRateShift;
    op.decayRate = value & kLowRateBits;
    updateRates(op, channels_[channelOfSlot(slot)]);
}

void Chip::writeOperator80(int slot, uint8_t value) {
    Operator& op = operators_[slot];
    op.sustainLevel = value >> kHighRateShift;
    op.releaseRate = value & kLowRateBits;
    op.sustainCompare = op.sustainLevel == 15 ? 31 : op.sustainLevel;  // SL 15 is 93 dB
    updateRates(op, channels_[channelOfSlot(slot)]);
}

void Chip::writeOperatorE0(int slot, uint8_t value) {
    // Ignored while WSE is clear; the stored waveform is used either way
    // (die model, and MAME's note of a check on a real YM3812).
    if (!waveformSelectEnabled_) return;
    Operator& op = operators_[slot];
    op.waveform = value & kWaveformBits;
    op.waveTable = detail::tables().waveform[op.waveform];
}

void Chip::writeChannelA0(int channel, uint8_t value) {
    Channel& ch = channels_[channel];
    ch.fNumber = uint16_t((ch.fNumber & 0x300) | value);
    updateKeyScaleNumber(ch);
    updateChannelOperators(channel);
}

void Chip::writeChannelB0(int channel, uint8_t value) {
    Channel& ch = channels_[channel];
    ch.fNumber = uint16_t((ch.fNumber & 0xFF) | ((value & kFNumberHighBits) << 8));
    ch.block = (value >> kBlockShift) & kBlockBits;
    ch.keyOn = (value & kKeyOn) != 0;
    updateKeyScaleNumber(ch);
    updateChannelOperators(channel);
    setKeySource(operators_[modulatorSlot(channel)], kKeyChannel, ch.keyOn);
    setKeySource(operators_[carrierSlot(channel)], kKeyChannel, ch.keyOn);
}

void Chip::writeRhythm(uint8_t value) {
    deepTremolo_ = (value & kDeepTremolo) != 0;
    bool deepVibrato = (value & kDeepVibrato) != 0;
    rhythm_ = (value & kRhythmMode) != 0;
    if (deepVibrato != deepVibrato_) {
        deepVibrato_ = deepVibrato;
        for (int ch = 0; ch < kChannelCount; ++ch) updateChannelOperators(ch);
    }
    // Drum bits key only in rhythm mode; leaving it releases what they held.
    auto drum = [&](int slot, uint8_t bit) { setKeySource(operators_[slot], kKeyDrum, rhythm_ && (value & bit)); };
    drum(kBassDrumSlots[0], kBassDrumKey);
    drum(kBassDrumSlots[1], kBassDrumKey);
    drum(kSnareSlot, kSnareKey);
    drum(kTomSlot, kTomKey);
    drum(kCymbalSlot, kCymbalKey);
    drum(kHiHatSlot, kHiHatKey);
}

void Chip::writeChannelC0(int channel, uint8_t value) {
    Channel& ch = channels_[channel];
    ch.feedback = (value >> kFeedbackShift) & kFeedbackBits;
    ch.additive = (value & kAdditive) != 0;
}

// ----- Derived operator values -------------------------------------------

void Chip::updateChannelOperators(int channel) {
    const Channel& ch = channels_[channel];
    for (int slot : {modulatorSlot(channel), carrierSlot(channel)}) {
        Operator& op = operators_[slot];
        updatePhaseStep(op, ch);
        updateRates(op, ch);
        updateKeyScaleLevel(op, ch);
    }
}

void Chip::updatePhaseStep(Operator& op, const Channel& ch) {
    // Vibrato moves the 10-bit F-number before the block shift; the sum is
    // not wrapped (F + F/128 can pass 1023).
    int f = ch.fNumber;
    if (op.vibrato) f += vibratoOffset(ch.fNumber, vibratoPosition_, deepVibrato_);
    uint32_t base = (uint32_t(f) << ch.block) >> 1;  // block 0 drops F's LSB
    uint32_t increment = (base * kMultiplierTimesTwo[op.multiplierCode]) >> 1;
    op.phaseStep = (increment & 0x7FFFF) << kPhaseShift;
}

void Chip::updateKeyScaleNumber(Channel& ch) const {
    // 2*block + one F-number bit: bit 9 with NTS = 0, bit 8 with NTS = 1
    // (Yamaha's manual swaps them; every emulator and the die agree on this
    // order).
    int noteBit = noteSelect_ ? (ch.fNumber >> 8) & 1 : (ch.fNumber >> 9) & 1;
    ch.keyScaleNumber = uint8_t(2 * ch.block + noteBit);
}

void Chip::updateRates(Operator& op, const Channel& ch) {
    int keyScale = ch.keyScaleNumber;
    if (!op.keyScaleRate) keyScale >>= 2;
    op.effectiveAttack = uint8_t(effectiveRate(op.attackRate, keyScale));
    op.effectiveDecay = uint8_t(effectiveRate(op.decayRate, keyScale));
    op.effectiveRelease = uint8_t(effectiveRate(op.releaseRate, keyScale));
}

void Chip::updateKeyScaleLevel(Operator& op, const Channel& ch) {
    int base = std::max(0, kKeyScaleRom[ch.fNumber >> 6] - 8 * (8 - ch.block));
    // Field 1 = 3 dB/oct (half), 2 = 1.5 dB/oct (quarter), 3 = 6 dB/oct.
    constexpr int kShift[4] = {0, 1, 2, 0};
    int units = op.keyScaleLevel == 0 ? 0 : (4 * base) >> kShift[op.keyScaleLevel];
    op.baseAttenuation = uint16_t(4 * op.totalLevel + units);
}

// ----- Keys ----------------------------------------------------------------

void Chip::setKeySource(Operator& op, uint8_t source, bool on) {
    op.keySources = on ? (op.keySources | source) : (op.keySources & ~source);
    // Remember any change the envelope has not seen yet, so a key-off and a
    // key-on written between two samples still restart the note, as the
    // chip's write delays guarantee on hardware.
    if ((op.keySources != 0) != op.keySeen) op.keyToggled = true;
    keyDirty_ = true;
    envelopesSettled_ = vectorSetUpValid_ = false;
}

bool Chip::keyEventPending() const {
    if (csmPulse_) return true;
    for (const Operator& op : operators_) {
        bool key = op.keySources != 0;
        if (op.keyToggled || key != (op.state != EgState::kRelease)) return true;
    }
    return false;
}

// ----- Envelope generator -------------------------------------------------

// One envelope pass of one operator: what the chip does for that slot once
// per sample.
void Chip::envelopePass(Operator& op, bool key, uint64_t stepLow, uint64_t stepHigh) {
    const StepMasks masks{stepLow, stepHigh};
    if (key && op.state == EgState::kRelease) {
        // Key-on: attack from the current level, phase reset; rate_hi 15 is
        // an instant attack. Nothing else happens on this sample.
        op.state = EgState::kAttack;
        op.phaseResetDue = true;
        if (op.effectiveAttack >= 60) op.level = 0;
        return;
    }
    if (op.state != EgState::kAttack && op.level >= kSilentZone) {
        // A level that reached the silent zone is forced to silence on the
        // pass after (a key-on in between attacks from where it stands:
        // measured against a die-level model).
        op.level = kSilentLevel;
        if (!key) op.state = EgState::kRelease;
        return;
    }
    int rate = 0;
    if (!key && op.state != EgState::kRelease) {
        // Key-off: the level still takes this sample's step at the rate of
        // the stage it leaves (none from an attack, or from a decay that has
        // reached its sustain level), measured against a die-level model.
        bool decayDone = op.state == EgState::kDecay && (op.level >> 4) == op.sustainCompare;
        if (op.state != EgState::kAttack && !decayDone) rate = currentRate(op);
        op.state = EgState::kRelease;
    } else {
        switch (op.state) {
        case EgState::kAttack: {
            if (op.level == 0) {
                op.state = EgState::kDecay;
                return;
            }
            // A rate of 60 or more only acts at key-on: raised mid-attack it
            // freezes the level (Nuked-OPLL #14; ymfm notes the same).
            rate = op.effectiveAttack;
            if (rate >= 60) return;
            int cls = stepClass(masks, rate);
            if (cls) {
                int shift = 4 - cls;  // L -= ceil((L + 1) / 2^shift)
                op.level = uint16_t(op.level - ((op.level + (1 << shift)) >> shift));
            }
            return;
        }
        case EgState::kDecay:
            // The die tests for equality: a sustain level lowered below the
            // current level lets the decay run on to silence.
            if ((op.level >> 4) == op.sustainCompare) {
                op.state = EgState::kSustain;
                return;
            }
            rate = op.effectiveDecay;
            break;
        case EgState::kSustain:
            rate = op.sustainHold ? 0 : op.effectiveRelease;
            break;
        case EgState::kRelease:
            rate = op.effectiveRelease;
            break;
        }
    }
    int cls = rate ? stepClass(masks, rate) : 0;
    if (cls) op.level = uint16_t(op.level + (1 << (cls - 1)));
}

int Chip::currentRate(const Operator& op) {
    switch (op.state) {
    case EgState::kAttack:
        return op.effectiveAttack;
    case EgState::kDecay:
        return op.effectiveDecay;
    case EgState::kSustain:
        return op.sustainHold ? 0 : op.effectiveRelease;
    case EgState::kRelease:
        return op.effectiveRelease;
    }
    return 0;
}

// True when the envelope cannot move until a key changes.
bool Chip::envelopeFrozen(const Operator& op) {
    if (op.state == EgState::kAttack) return op.level != 0 && (op.effectiveAttack == 0 || op.effectiveAttack >= 60);
    if (envelopeTransitionDue(op)) return false;
    return currentRate(op) == 0 || op.level == kSilentLevel;
}

// True when the next pass changes the stage or forces silence whatever the
// rate: attack done, sustain level reached, silent zone reached.
bool Chip::envelopeTransitionDue(const Operator& op) {
    switch (op.state) {
    case EgState::kAttack:
        return op.level == 0;
    case EgState::kDecay:
        if ((op.level >> 4) == op.sustainCompare) return true;
        break;
    default:
        break;
    }
    return op.level >= kSilentZone && op.level != kSilentLevel;
}

namespace {

// Which tick classes (trailing-zero counts of the counter) step each slow rate.
constexpr std::array<uint16_t, 48> makeRateTickSets() {
    std::array<uint16_t, 48> sets{};
    for (int z = 0; z < 13; ++z) {
        for (int rate = 0; rate < 48; ++rate) {
            if ((kTickMasks[z].low >> rate) & 1) sets[rate] |= uint16_t(1 << z);
        }
    }
    return sets;
}
constexpr auto kRateTickSets = makeRateTickSets();

}  // namespace

// Samples of this block on which each slow rate (below 48) steps: bit s of
// tickSamples[z] marks an EG tick whose counter has z trailing zeros.
void Chip::computeTickSamples(int sampleCount, uint64_t* tickSamples) const {
    std::fill(tickSamples, tickSamples + 13, 0);
    for (int s = int(~sampleIndex_ & 1); s < sampleCount; s += 2) {
        uint32_t low13 = latchedEgCounter(sampleIndex_ + uint64_t(s)) & 0x1FFF;
        if (low13) tickSamples[std::countr_zero(low13)] |= uint64_t(1) << s;
    }
}

// Carriers only ever reach the sum, so their muting is folded into the
// attenuation; a modulator's true output feeds FM and feedback. Released
// operators in the silent zone leave the sum entirely (die model): they add
// 0, not the -1 of a negative zero.
inline Chip::EnvelopeOutput Chip::envelopeOutput(int slot) const {
    const Operator& op = operators_[slot];
    bool carrier = slot % 6 >= 3;
    int fixed = std::min(kSilentLevel, op.baseAttenuation + (op.tremolo ? tremoloUnits_ : 0));
    int total = std::min(kSilentLevel, op.level + fixed);
    EnvelopeOutput out;
    out.attenuation = uint32_t(std::min(8 * total, kMaxAttenuation8));
    bool muted = silentOperatorsMuted_ && op.state != EgState::kAttack && op.level >= kSilentZone;
    out.mask = muted ? 0 : -1;
    if (carrier && muted) out.attenuation = uint32_t(detail::kMutedAttenuation);
    return out;
}

inline void Chip::fillEnvelope(int slot, int from, int to) {
    OperatorBlock& block = blocks_[blockOfSlot(slot)];
    EnvelopeOutput now = envelopeOutput(slot);
    block.uniformSamples = 0;
    std::fill(block.attenuation + from, block.attenuation + to, now.attenuation);
    std::fill(block.mixMask + from, block.mixMask + to, now.mask);
}

// Most blocks hold one value: keep it, and write the arrays out only when the
// portable path asks for them.
inline void Chip::fillEnvelopeUniform(int slot) {
    OperatorBlock& block = blocks_[blockOfSlot(slot)];
    EnvelopeOutput now = envelopeOutput(slot);
    if (block.uniformSamples == kBlockSamples && block.uniformAttenuation == now.attenuation &&
        block.uniformMask == now.mask)
        return;
    block.uniformAttenuation = now.attenuation;
    block.uniformMask = now.mask;
    block.uniformSamples = kBlockSamples;
    block.uniformArraysWritten = false;
}

// One sample on which some key changed: every envelope samples its key once.
void Chip::runKeyPass() {
    vectorSetUpValid_ = false;
    for (int slot = 0; slot < kOperatorCount; ++slot) {
        Operator& op = operators_[slot];
        bool key = op.keySources != 0;
        if (op.keyToggled && key == op.keySeen) key = !key;  // show the blip first
        op.keyToggled = false;
        op.keySeen = key;
        fillEnvelope(slot, 0, 1);
        StepMasks now = stepMasksAt(sampleIndex_);
        envelopePass(op, key, now.low, now.high);
    }
    envelopesSettled_ = false;
}

// A block with steady keys: each envelope steps only on the samples where
// its rate is due, and a frozen one keeps one value throughout.
void Chip::runBlockEnvelopes(int sampleCount) {
    if (envelopesSettled_) return;
    vectorSetUpValid_ = false;
    bool allFrozen = true;
    uint64_t tickSamples[13];
    bool ticksReady = false;
    for (int slot = 0; slot < kOperatorCount; ++slot) {
        Operator& op = operators_[slot];
        if (envelopeFrozen(op)) {
            fillEnvelopeUniform(slot);
            continue;
        }
        allFrozen = false;
        bool key = op.keySources != 0;
        int s = 0;
        while (s < sampleCount) {
            int stepAt = s;
            if (!envelopeTransitionDue(op)) {
                if (envelopeFrozen(op)) break;
                int rate = currentRate(op);
                if (rate < 48) {
                    // Slow rates step on a few EG ticks only: skip to the next.
                    if (!ticksReady) {
                        computeTickSamples(sampleCount, tickSamples);
                        ticksReady = true;
                    }
                    uint64_t due = 0;
                    for (uint16_t set = kRateTickSets[rate]; set; set &= uint16_t(set - 1))
                        due |= tickSamples[std::countr_zero(set)];
                    due >>= s;
                    if (!due) {
                        if (s == 0) s = -1;  // no step this block: one value throughout
                        break;
                    }
                    stepAt = s + std::countr_zero(due);
                }
            }
            fillEnvelope(slot, s, stepAt + 1);  // these samples still sound the current level
            StepMasks masks = stepMasksAt(sampleIndex_ + uint64_t(stepAt));
            envelopePass(op, key, masks.low, masks.high);
            s = stepAt + 1;
        }
        if (s < 0) fillEnvelopeUniform(slot);
        else if (s < sampleCount) fillEnvelope(slot, s, sampleCount);
    }
    envelopesSettled_ = allFrozen;
}

void Chip::fillUniformArrays() {
    for (OperatorBlock& block : blocks_) {
        if (block.uniformSamples != kBlockSamples || block.uniformArraysWritten) continue;
        std::fill(block.attenuation, block.attenuation + kBlockSamples, block.uniformAttenuation);
        std::fill(block.mixMask, block.mixMask + kBlockSamples, block.uniformMask);
        block.uniformArraysWritten = true;
    }
}

// ----- Operators and channels -------------------------------------------

namespace {

// Feedback is (o[n-1] + o[n-2]) >> (9 - FB), floored. Adding 8192 first keeps
// the sum positive, and 8192 >> shift is taken off the phase index instead,
// so FB 0 needs no special case: a shift of 14 leaves exactly 0.
constexpr int32_t kFeedbackBias = 8192;
constexpr int kNoFeedbackShift = 14;
constexpr int feedbackShift(int feedback) { return feedback ? 9 - feedback : kNoFeedbackShift; }

}  // namespace

// The host compiles the kernel below once per connection pattern (CON bits
// of a group's channels), the web build only for all-FM, the songs' usual
// case, and once more with the pattern read at run time for the rest: a
// sixth of the code, for the page's download budget (docs/performance.md).
#if defined(__wasm__)
#define OPL2_KERNEL_PER_CONNECTION 0
#else
#define OPL2_KERNEL_PER_CONNECTION 1
#endif

// K channels over one block, interleaved so that the feedback chains of
// different channels overlap. `b` holds their blocks, modulator and carrier
// in turn, so every access is at a fixed offset. Bit k of `additive`:
// channel k has CON = 1 (both operators heard, no FM); of `hiddenModulator`:
// its modulator is not heard either (the bass drum with CON = 1). With
// kCarriersApart the carriers are summed into `carrierMix` instead of `mix`
// (channels 6-8, whose carriers are heard a sample late).
// With FM the carrier takes the modulator's output of the same sample: the
// die pipeline delivers it three slots later, just in time (MAME, DOSBox and
// ymfm use the previous sample instead).
template <int K, bool kCarriersApart>
[[gnu::always_inline]] inline void Chip::renderChannelGroup(const OperatorBlock* b, int n, unsigned additive,
                                                            unsigned hiddenModulator, int32_t* mix,
                                                            int32_t* carrierMix, int16_t (*history)[2],
                                                            const uint16_t* waves, const int16_t* output) {
    int32_t o1[K], o2[K];
    for (int k = 0; k < K; ++k) {
        o1[k] = history[k][0];
        o2[k] = history[k][1];
    }
    // One sample of channel k, given its modulator's last two outputs;
    // returns the modulator's new output and adds what is heard to `sum`
    // and `carrierSum`.
    auto channelSample = [&](int k, int s, int32_t last, int32_t beforeLast, int32_t& sum, int32_t& carrierSum) {
        const OperatorBlock& mod = b[2 * k];
        const OperatorBlock& car = b[2 * k + 1];
        // Indexes start in the middle of their waveform's repeated region
        // (see kWaveRegionCenter), so neither sum needs wrapping.
        uint32_t feedback = uint32_t((last + beforeLast + kFeedbackBias) >> mod.feedbackShift);
        int32_t m = output[waves[mod.phaseIndex[s] + feedback] + mod.attenuation[s]];
        uint32_t i2 = car.phaseIndex[s];
        if (!((additive >> k) & 1)) i2 += uint32_t(m);
        carrierSum += output[waves[i2] + car.attenuation[s]];
        if (((additive & ~hiddenModulator) >> k) & 1) sum += m & mod.mixMask[s];
        return m;
    };
    int s = 0;
    for (; s + 2 <= n; s += 2) {  // two samples a turn: the history needs no shuffling
        int32_t sum0 = 0, sum1 = 0, carriers0 = 0, carriers1 = 0;
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
            int32_t m0 = channelSample(k, s, o1[k], o2[k], sum0, kCarriersApart ? carriers0 : sum0);
            int32_t m1 = channelSample(k, s + 1, m0, o1[k], sum1, kCarriersApart ? carriers1 : sum1);
            o2[k] = m0;
            o1[k] = m1;
        }
        mix[s] += sum0;
        mix[s + 1] += sum1;
        if (kCarriersApart) {
            carrierMix[s] += carriers0;
            carrierMix[s + 1] += carriers1;
        }
    }
    if (s < n) {
        int32_t sum = 0, carriers = 0;
        for (int k = 0; k < K; ++k) {
            int32_t m = channelSample(k, s, o1[k], o2[k], sum, kCarriersApart ? carriers : sum);
            o2[k] = o1[k];
            o1[k] = m;
        }
        mix[s] += sum;
        if (kCarriersApart) carrierMix[s] += carriers;
    }
    for (int k = 0; k < K; ++k) {
        history[k][0] = int16_t(o1[k]);
        history[k][1] = int16_t(o2[k]);
    }
}

// The kernel with its connections fixed.
template <int K, unsigned kAdditive, unsigned kHiddenModulator, bool kCarriersApart>
void Chip::renderConnectedGroup(const OperatorBlock* b, int n, int32_t* mix, int32_t* carrierMix,
                                int16_t (*history)[2], const uint16_t* waves, const int16_t* output) {
    renderChannelGroup<K, kCarriersApart>(b, n, kAdditive, kHiddenModulator, mix, carrierMix, history, waves,
                                          output);
}

// Channels firstChannel .. firstChannel + 2 through the portable kernel;
// their carriers go to `carrierMix` if given.
void Chip::renderGroup(int firstChannel, int sampleCount, int32_t* mix, int32_t* carrierMix) {
    int16_t history[3][2];
    unsigned additive = 0;
    for (int k = 0; k < 3; ++k) {
        const Channel& ch = channels_[firstChannel + k];
        history[k][0] = ch.history[0];
        history[k][1] = ch.history[1];
        additive |= unsigned(ch.additive) << k;
    }
    const OperatorBlock* b = &blocks_[2 * firstChannel];
    using Renderer = void (*)(const OperatorBlock*, int, int32_t*, int32_t*, int16_t(*)[2], const uint16_t*,
                              const int16_t*);
#if OPL2_KERNEL_PER_CONNECTION
    static constexpr Renderer kRenderers[2][8] = {
        {renderConnectedGroup<3, 0>, renderConnectedGroup<3, 1>, renderConnectedGroup<3, 2>,
         renderConnectedGroup<3, 3>, renderConnectedGroup<3, 4>, renderConnectedGroup<3, 5>,
         renderConnectedGroup<3, 6>, renderConnectedGroup<3, 7>},
        {renderConnectedGroup<3, 0, 0, true>, renderConnectedGroup<3, 1, 0, true>,
         renderConnectedGroup<3, 2, 0, true>, renderConnectedGroup<3, 3, 0, true>,
         renderConnectedGroup<3, 4, 0, true>, renderConnectedGroup<3, 5, 0, true>,
         renderConnectedGroup<3, 6, 0, true>, renderConnectedGroup<3, 7, 0, true>}};
    kRenderers[carrierMix != nullptr][additive](b, sampleCount, mix, carrierMix, history,
                                                &detail::tables().waveform[0][0], detail::tables().output);
#else
    const uint16_t* waves = &detail::tables().waveform[0][0];
    const int16_t* output = detail::tables().output;
    // All-FM, the usual case, keeps a kernel of its own, called through a
    // pointer as on the host: called directly, the optimizer after the link
    // inlines it here, and the browser runs the whole 4% slower.
    static constexpr Renderer kAllFm[2] = {renderConnectedGroup<3, 0>, renderConnectedGroup<3, 0, 0, true>};
    if (!additive) kAllFm[carrierMix != nullptr](b, sampleCount, mix, carrierMix, history, waves, output);
    else if (carrierMix)
        renderChannelGroup<3, true>(b, sampleCount, additive, 0, mix, carrierMix, history, waves, output);
    else renderChannelGroup<3, false>(b, sampleCount, additive, 0, mix, nullptr, history, waves, output);
#endif
    for (int k = 0; k < 3; ++k) {
        channels_[firstChannel + k].history[0] = history[k][0];
        channels_[firstChannel + k].history[1] = history[k][1];
    }
}

namespace {

// The phase index of each sample of a block, for every operator at once.
// Hot and trivially vectorized, so it also comes in an AVX2 build, picked at
// load time where the CPU has it; not under ThreadSanitizer, whose run time
// is not ready when the choice is made.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define OPL2_PHASE_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define OPL2_PHASE_CLONES
#endif
struct PhaseRun {
    uint32_t* index;
    uint32_t phase, step, base;
};

OPL2_PHASE_CLONES
void fillPhaseIndexes(PhaseRun* runs, int runCount, int count) {
    typedef uint32_t Vector __attribute__((vector_size(32)));
    const Vector lanes = {0, 1, 2, 3, 4, 5, 6, 7};
    for (int r = 0; r < runCount; ++r) {
        uint32_t* __restrict index = runs[r].index;
        const uint32_t step = runs[r].step, base = runs[r].base;
        uint32_t phase = runs[r].phase;
        Vector p = phase + lanes * step;
        const Vector stride = Vector{} + 8 * step;
        int s = 0;
        for (; s + 8 <= count; s += 8) {
            Vector v = (p >> kIndexShift) + base;
            __builtin_memcpy(index + s, &v, sizeof v);
            p += stride;
        }
        phase += uint32_t(s) * step;
        for (; s < count; ++s) {
            index[s] = (phase >> kIndexShift) + base;
            phase += step;
        }
        runs[r].phase = phase;
    }
}

}  // namespace

// Every operator's phase index for each sample of the block, taken before
// that sample's increment; the accumulators move on by the whole block.
// Operators of two-operator channels get their index placed in their
// waveform's table region, less the feedback bias for modulators; the
// rhythm operators of channels 7 and 8 keep the plain 10-bit index.
void Chip::computePhaseIndexes(int sampleCount) {
    PhaseRun runs[kOperatorCount];
    uint32_t biases[kOperatorCount];
    for (int slot = 0; slot < kOperatorCount; ++slot) {
        const Operator& op = operators_[slot];
        int channel = kSlotPlaces[size_t(slot)].channel;
        bool modulator = kSlotPlaces[size_t(slot)].modulator;
        OperatorBlock& block = blocks_[2 * channel + !modulator];
        bool twoOperator = !(rhythm_ && channel >= 7);
        block.feedbackShift = feedbackShift(channels_[channel].feedback);
        uint32_t bias = twoOperator && modulator ? uint32_t(kFeedbackBias >> block.feedbackShift) : 0;
        uint32_t base = twoOperator ? uint32_t(op.waveform * detail::kWaveRegionSize + detail::kWaveRegionCenter)
                                    : 0;
        // Taking the bias off the accumulator keeps the index's wrap at 1024.
        biases[slot] = bias << kIndexShift;
        runs[slot] = {block.phaseIndex, op.phase - biases[slot], op.phaseStep, base};
    }
    fillPhaseIndexes(runs, kOperatorCount, sampleCount);
    for (int slot = 0; slot < kOperatorCount; ++slot) operators_[slot].phase = runs[slot].phase + biases[slot];
}

// Puts one operator's envelope output into its vector lane: one value for
// the block, or per-pass rows `delay` passes late. `heard`: the lane is an
// additive modulator, so its mix mask goes along (one pass late).
void Chip::writeVectorColumn(int lane, const OperatorBlock& block, int sampleCount, int delay, bool heard) {
    VectorBlock& v = vector_;
    uint32_t bit = 1u << lane;
    bool uniform = block.uniformSamples == kBlockSamples;
    if (uniform) {
        v.blockAttenuation[lane] = uint16_t(block.uniformAttenuation);
        v.attenuationRows &= ~bit;
    } else {
        for (int s = 0; s < sampleCount; ++s) v.attenuation[s + delay][lane] = uint16_t(block.attenuation[s]);
        v.attenuationRows |= bit;
    }
    if (lane >= kCarrierLane) return;
    if (!heard || uniform) {
        v.blockHeard[lane] = heard ? uint16_t(block.uniformMask) : 0;
        v.heardRows &= ~bit;
    } else {
        for (int s = 0; s < sampleCount; ++s) v.heardModulator[s + 1][lane] = uint16_t(block.mixMask[s]);
        v.heardRows |= bit;
    }
}

void Chip::renderChannelsVector(int sampleCount, int16_t* out) {
    VectorBlock& v = vector_;
    uint32_t bias[kChannelCount];
    for (int c = 0; c < kChannelCount; ++c)
        bias[c] = uint32_t(kFeedbackBias >> feedbackShift(channels_[c].feedback)) << kIndexShift;
    if (!vectorSetUpValid_) {
        v.negativeHalfLanes = v.zeroHalfLanes = v.zeroQuarterLanes = 0;
        for (int c = 0; c < kChannelCount; ++c) {
            const Channel& ch = channels_[c];
            const Operator& mod = operators_[modulatorSlot(c)];
            const Operator& car = operators_[carrierSlot(c)];
            int carrierLane = kCarrierLane + c;
            v.phase[c] = mod.phase - bias[c];
            v.step[c] = mod.phaseStep;
            v.phase[carrierLane] = car.phase - car.phaseStep;  // the carriers run a sample behind
            v.step[carrierLane] = car.phaseStep;
            v.feedbackShift[c] = uint16_t(feedbackShift(ch.feedback));
            v.fmInput[carrierLane] = ch.additive ? 0 : 0xFFFF;
            v.last[c] = uint16_t(ch.history[0]);
            v.beforeLast[c] = uint16_t(ch.history[1]);
            for (auto [lane, waveform] : {std::pair{c, mod.waveform}, std::pair{carrierLane, car.waveform}}) {
                if (waveform == 0) v.negativeHalfLanes |= 1u << lane;
                if (waveform == 1) v.zeroHalfLanes |= 1u << lane;
                if (waveform == 3) v.zeroQuarterLanes |= 1u << lane;
            }
            writeVectorColumn(c, blocks_[2 * c], sampleCount, 0, ch.additive);
            writeVectorColumn(carrierLane, blocks_[2 * c + 1], sampleCount, 1, false);
        }
    }
    // The carried sum (three carriers at most, undoubled) fits one lane.
    v.lateHeard[6] = int16_t(lateSum_);
    v.lateHeard[7] = v.lateHeard[8] = 0;
    renderVectorBlock(v, sampleCount, out, dacTruncation_);
    lateSum_ = v.lateHeard[6] + v.lateHeard[7] + v.lateHeard[8];
    // Rows written for this block hold for no other; one value per block
    // holds while nothing changes.
    vectorSetUpValid_ = v.attenuationRows == 0 && v.heardRows == 0;
    for (int c = 0; c < kChannelCount; ++c) {
        Operator& car = operators_[carrierSlot(c)];
        operators_[modulatorSlot(c)].phase = v.phase[c] + bias[c];
        car.phase = v.phase[kCarrierLane + c] + car.phaseStep;
        channels_[c].history[0] = int16_t(v.last[c]);
        channels_[c].history[1] = int16_t(v.beforeLast[c]);
    }
}

// The carriers of channels 6-8, the last three slots (in rhythm mode the
// bass drum, snare and cymbal), reach the output one sample after the rest:
// the sample's sum is taken before they are added, and they are doubled as
// drums if rhythm mode is on when they are added (measured against a
// die-level model, over a whole song and from single notes).
void Chip::renderChannels(int sampleCount, int32_t* mix) {
    renderGroup(0, sampleCount, mix);
    renderGroup(3, sampleCount, mix);
    int32_t late[kBlockSamples] = {};
    if (rhythm_) renderRhythm(sampleCount, mix, late);
    else renderGroup(6, sampleCount, mix, late);
    const int32_t drums = rhythm_ ? 2 : 1;
    mix[0] += drums * lateSum_;
    for (int s = 1; s < sampleCount; ++s) mix[s] += drums * late[s - 1];
    lateSum_ = late[sampleCount - 1];
}

void Chip::renderRhythm(int sampleCount, int32_t* mix, int32_t* late) {
    const int16_t* output = detail::tables().output;
    // Bass drum: channel 6 as a normal FM pair, doubled. With CON = 1 only
    // the carrier sounds: its modulator is computed but not added.
    int32_t bassDrum[kBlockSamples] = {};
    int16_t history[1][2] = {{channels_[6].history[0], channels_[6].history[1]}};
#if OPL2_KERNEL_PER_CONNECTION
    auto render = channels_[6].additive ? renderConnectedGroup<1, 1, 1> : renderConnectedGroup<1, 0>;
    render(&blocks_[12], sampleCount, bassDrum, nullptr, history, &detail::tables().waveform[0][0], output);
#else
    unsigned additive = channels_[6].additive;
    renderChannelGroup<1, false>(&blocks_[12], sampleCount, additive, additive, bassDrum, nullptr, history,
                                 &detail::tables().waveform[0][0], output);
#endif
    channels_[6].history[0] = history[0][0];
    channels_[6].history[1] = history[0][1];

    // Hi-hat, snare, tom and cymbal: channels 7 and 8 without FM or feedback.
    const Operator& hh = operators_[kHiHatSlot];
    const Operator& sd = operators_[kSnareSlot];
    const Operator& tom = operators_[kTomSlot];
    const Operator& tc = operators_[kCymbalSlot];
    const OperatorBlock& bhh = blocks_[blockOfSlot(kHiHatSlot)];
    const OperatorBlock& bsd = blocks_[blockOfSlot(kSnareSlot)];
    const OperatorBlock& btom = blocks_[blockOfSlot(kTomSlot)];
    const OperatorBlock& btc = blocks_[blockOfSlot(kCymbalSlot)];
    auto bit = [](uint32_t v, int n) { return (v >> n) & 1; };
    // The noise register runs all the time; catch it up to this block.
    uint32_t noise = detail::advanceNoise(noise_, uint32_t((sampleIndex_ - noiseSampleIndex_) % kNoisePeriod) *
                                                      uint32_t(kNoiseStepsPerSample) % kNoisePeriod);
    // The hi-hat's slot comes before the cymbal's: it reads the cymbal's
    // phase as latched at the last rhythm-mode sample (0 after reset), while
    // the cymbal reads the hi-hat's of this sample (measured against a
    // die-level model).
    uint32_t cymbalBefore = latchedCymbalIndex_;
    for (int s = 0; s < sampleCount; ++s) {
        uint32_t h = bhh.phaseIndex[s];
        uint32_t t = btc.phaseIndex[s];
        uint32_t hhNoise = bit(noise, kNoiseHiHatTap);
        uint32_t sdNoise = bit(noise, kNoiseSnareTap);
        noise = detail::advanceNoise(noise, kNoiseStepsPerSample);
        // Die formula (MAME and DOSBox use h3 alone in the middle term).
        auto metallic = [&](uint32_t cymbal) {
            return (bit(h, 2) ^ bit(h, 7)) | (bit(h, 3) ^ bit(cymbal, 5)) | (bit(cymbal, 3) ^ bit(cymbal, 5));
        };
        uint32_t xh = metallic(cymbalBefore), x = metallic(t);
        cymbalBefore = t;
        uint32_t hhIndex = (xh << 9) | (hhNoise != xh ? 0xD0 : 0x34);
        uint32_t sdIndex = (bit(h, 8) << 9) | ((bit(h, 8) ^ sdNoise) << 8);
        uint32_t tcIndex = (x << 9) | 0x100;  // 0x100 on the OPL2 (the OPL3 uses 0x80)
        int32_t oh = output[hh.waveTable[hhIndex] + bhh.attenuation[s]];
        int32_t os = output[sd.waveTable[sdIndex] + bsd.attenuation[s]];
        int32_t ot = output[tom.waveTable[btom.phaseIndex[s] & 1023] + btom.attenuation[s]];
        int32_t oc = output[tc.waveTable[tcIndex] + btc.attenuation[s]];
        // Every drum is doubled in the sum; those of the carrier slots
        // later (see renderChannels).
        mix[s] += 2 * ((oh & bhh.mixMask[s]) + (ot & btom.mixMask[s]));
        late[s] += os + oc + bassDrum[s];
        // The modulator slots keep a feedback history for when rhythm ends.
        channels_[7].history[1] = channels_[7].history[0];
        channels_[7].history[0] = int16_t(oh);
        channels_[8].history[1] = channels_[8].history[0];
        channels_[8].history[0] = int16_t(ot);
    }
    latchedCymbalIndex_ = cymbalBefore;
    noise_ = noise;
    noiseSampleIndex_ = sampleIndex_ + uint64_t(sampleCount);
}

// ----- Noise, timers, LFOs --------------------------------------------------

void Chip::advanceTimers(int sampleCount) {
    constexpr int kSamplesPerTick[2] = {4, 16};
    for (int t = 0; t < 2; ++t) {
        // The tick prescaler runs freely from reset; START does not restart it.
        uint64_t ticks = (sampleIndex_ + uint64_t(sampleCount)) / kSamplesPerTick[t] -
                         sampleIndex_ / kSamplesPerTick[t];
        if (!timerRunning_[t] || ticks == 0) continue;
        uint32_t toOverflow = 256u - timerCounter_[t];
        if (ticks < toOverflow) {
            timerCounter_[t] = uint8_t(timerCounter_[t] + ticks);
            continue;
        }
        ticks -= toOverflow;
        uint32_t period = 256u - timerPreset_[t];
        timerCounter_[t] = uint8_t(timerPreset_[t] + ticks % period);
        if (!timerMasked_[t]) timerFlag_[t] = true;
        if (t == 0 && csm_) csmPulse_ = true;
    }
}

uint32_t Chip::samplesToTimer1Overflow() const {
    uint32_t ticks = 256u - timerCounter_[0];
    uint32_t beforeFirstTick = uint32_t(3 - (sampleIndex_ & 3));
    return beforeFirstTick + 4 * (ticks - 1) + 1;
}

void Chip::beginBlock() {
    uint8_t vibrato = uint8_t((sampleIndex_ / kVibratoSamplesPerStep) & 7);
    if (vibrato != vibratoPosition_) {
        vibratoPosition_ = vibrato;
        for (int slot = 0; slot < kOperatorCount; ++slot) {
            if (operators_[slot].vibrato) {
                updatePhaseStep(operators_[slot], channels_[channelOfSlot(slot)]);
                vectorSetUpValid_ = false;
            }
        }
    }
    int position = int((sampleIndex_ / kTremoloSamplesPerStep) % kTremoloPositions);
    int triangle = position <= 105 ? position : kTremoloPositions - position;
    uint8_t tremolo = uint8_t(tremoloDepthSeen_ ? triangle >> 2 : triangle >> 4);
    if (tremolo != tremoloUnits_) envelopesSettled_ = false;
    tremoloUnits_ = tremolo;
}

size_t Chip::nextBlockLength(size_t remaining) const {
    // Blocks end where the tremolo (every 64 samples) and the vibrato (every
    // 1024) step, so both are constant inside a block.
    size_t n = kBlockSamples - size_t(sampleIndex_ % kBlockSamples);
    n = std::min(n, remaining);
    if (csm_ && timerRunning_[0]) n = std::min<size_t>(n, samplesToTimer1Overflow());
    if (tremoloDepthSeen_ != deepTremolo_) n = 1;  // the old depth for one more sample
    return n;
}

// ----- Generation -----------------------------------------------------------

void Chip::generate(int16_t* out, size_t count) {
    int32_t mix[kBlockSamples];
    while (count > 0) {
        if (csmPulse_) {
            // CSM: every operator keyed for one sample at a Timer 1 overflow.
            for (Operator& op : operators_) setKeySource(op, kKeyCsm, true);
            csmPulse_ = false;
            csmKeying_ = true;
        }
        bool keyPass = keyDirty_ && keyEventPending();
        if (!keyPass) keyDirty_ = false;
        int n = keyPass ? 1 : int(nextBlockLength(count));
        beginBlock();
        if (keyPass) runKeyPass();
        else runBlockEnvelopes(n);
        bool vector = kVectorPathBuilt && useVector_ && !rhythm_;
        if (vector) {
            renderChannelsVector(n, out);
        } else {
            std::fill(mix, mix + n, 0);
            fillUniformArrays();
            computePhaseIndexes(n);
            renderChannels(n, mix);
            vectorSetUpValid_ = false;
        }
        if (keyPass) {
            vectorSetUpValid_ = false;
            for (Operator& op : operators_) {
                if (op.phaseResetDue) op.phase = op.phaseStep;  // cleared, plus this sample's step
                op.phaseResetDue = false;
            }
            if (csmKeying_) {
                for (Operator& op : operators_) setKeySource(op, kKeyCsm, false);
                csmKeying_ = false;
            }
        }
        if (vector) {
            // Written already.
        } else if (dacTruncation_) {
            for (int s = 0; s < n; ++s) out[s] = detail::dacRoundTrip(mix[s]);
        } else {
            for (int s = 0; s < n; ++s) out[s] = int16_t(std::clamp(mix[s], -32768, 32767));
        }
        advanceTimers(n);
        // A sample's tremolo is latched during the sample before, with the
        // depth bit as it was then (measured against a die-level model).
        tremoloDepthSeen_ = deepTremolo_;
        sampleIndex_ += uint64_t(n);
        out += n;
        count -= size_t(n);
    }
}

}  // namespace opl2
