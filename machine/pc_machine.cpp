#include "machine/pc_machine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "machine/bios_font.h"
#include "machine/opl2/opl2.h"
#include "machine/vga_default_palette.h"
#include "platform/bios_clock.h"

namespace platform {
uint8_t* gHostMemory = nullptr;
}

namespace machine {

namespace {

PcMachine* gCurrentMachine = nullptr;

constexpr uint32_t kBiosTickCountAddress = uint32_t{platform::kBiosDataSegment} * kParagraphBytes +
                                           platform::kBiosTickCountOffset;
// Where DOS starts handing out memory once COMMAND.COM and our .COM are loaded.
constexpr uint16_t kArenaStartSegment = 0x1000;
constexpr uint16_t kArenaEndSegment = kVgaSegment;  // video memory begins here

constexpr int kTextColumns = kScreenWidth / 8;  // mode 13h: 40
constexpr int kTextRows = kScreenHeight / 8;    // 25
constexpr int kVgaWidth = kScreenWidth;

}  // namespace

PcMachine::PcMachine(const MachineConfig& config) : config_(config), memory_(new uint8_t[kMemoryBytes]()) {
    arenaStart_ = kArenaStartSegment;
    arenaParagraphs_ = std::min<uint32_t>(config_.freeParagraphs, kArenaEndSegment - kArenaStartSegment);
    vectors_[0x08] = kBiosTimerVector;
    if (config_.mouseDriver) vectors_[0x33] = {0x0010, 0xC800};
    if (config_.synthPresent) {
        opl_ = std::make_unique<opl2::Chip>();
        oplInFlight_.reserve(4096);  // a few ticks of the busiest song
    }
    nextTimerClock_ = pitDivisor_;
    loadDefaultPalette();
#if !defined(_LIBCPP_HAS_NO_THREADS)
    programThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
#endif
}

PcMachine::~PcMachine() {
    if (gCurrentMachine == this) {
        gCurrentMachine = nullptr;
        platform::gHostMemory = nullptr;
    }
}

void PcMachine::makeCurrent() {
#if !defined(_LIBCPP_HAS_NO_THREADS)
    programThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
#endif
    gCurrentMachine = this;
    platform::gHostMemory = memory_.get();
}

PcMachine* PcMachine::current() {
    if (!gCurrentMachine) {
        std::fprintf(stderr, "internal error: a platform service was called with no PC model in place\n");
        std::abort();
    }
    return gCurrentMachine;
}

// ---- Ports ---------------------------------------------------------------------

// One I/O cycle, from when both the program and the bus are ready; returns
// when it ends. Accesses never overlap, so their times only go forward.
uint64_t PcMachine::holdBus() {
    const uint64_t start = std::max(pitClocks_ * kCrystalClocksPerPitClock, busFreeCrystal_);
    busFreeCrystal_ = start + kIsaIoCycleCrystalClocks;
    return busFreeCrystal_;
}

void PcMachine::outByte(uint16_t port, uint8_t value) {
    MachineLockGuard bus(busLock_);
    const uint64_t end = holdBus();
    if (config_.logPorts) portLog_.push_back({pitClocks_, end, port, value, true});
    switch (port) {
    case kPicCommandPort:
        if (value == kEndOfInterrupt) {
            inService_ = false;
            ++endOfInterrupts_;
        }
        break;
    case kPitChannel0Port:
        writePit(value);
        break;
    case kDacWriteIndexPort:
        dacWriteIndex_ = value;
        dacComponent_ = 0;
        break;
    case kDacDataPort:
        writeDac(value);
        break;
    case kOplIndexPort:
        oplAddress_ = value;  // the chip's latch; only a data write acts on it
        break;
    case kOplDataPort:
        if (opl_) sendToOpl(value);
        break;
    default:
        break;  // nobody listens
    }
}

uint8_t PcMachine::inByte(uint16_t port) {
    MachineLockGuard bus(busLock_);
    const uint64_t end = holdBus();
    uint8_t value = 0xFF;  // an undriven bus reads all ones
    if (port == kOplIndexPort && opl_) value = opl_->readStatus();
    if (config_.logPorts) portLog_.push_back({pitClocks_, end, port, value, false});
    return value;
}

// The chip takes the data when its cycle has ended, in the next sample it
// makes: a key-off and the key-on written after it are never seen at once.
void PcMachine::sendToOpl(uint8_t value) {
    const uint64_t sample = (busFreeCrystal_ + kCrystalClocksPerOplSample - 1) / kCrystalClocksPerOplSample;
    const OplWrite write{sample, oplAddress_, value};
    if (oplWriteLog_) oplWriteLog_->push_back(write);
    oplInFlight_.push_back(write);
}

size_t PcMachine::oplWritesInFlight() const {
    MachineLockGuard bus(busLock_);
    return oplInFlight_.size() - oplInFlightHead_;
}

// Applies the writes that land at the next sample to render.
void PcMachine::landOplWrites() {
    while (oplInFlightHead_ < oplInFlight_.size() && oplInFlight_[oplInFlightHead_].sample <= oplRenderedSamples_) {
        const OplWrite& w = oplInFlight_[oplInFlightHead_++];
        opl_->writeRegister(w.reg, w.value);
    }
    if (oplInFlightHead_ == oplInFlight_.size()) {
        oplInFlight_.clear();
        oplInFlightHead_ = 0;
    }
}

void PcMachine::writeDac(uint8_t value) {
    dacLatch_[dacComponent_] = value & 0x3F;  // the DAC keeps 6 bits
    if (++dacComponent_ == 3) {
        dac_[dacWriteIndex_] = dacLatch_;
        ++dacWriteIndex_;  // the index moves on after each red-green-blue triple
        dacComponent_ = 0;
    }
}

void PcMachine::writePit(uint8_t value) {
    // Channel 0 is left by the BIOS in low-byte-then-high-byte access.
    if (!pitHighByteNext_) {
        pitLowByte_ = value;
        pitHighByteNext_ = true;
        return;
    }
    pitHighByteNext_ = false;
    const uint32_t divisor = pitLowByte_ | (uint32_t(value) << 8);
    pitPendingDivisor_ = divisor == 0 ? 65536 : divisor;
}

// ---- Interrupts ------------------------------------------------------------------

platform::InterruptVector PcMachine::vector(uint8_t number) const {
    MachineLockGuard bus(busLock_);
    return vectors_[number];
}

void PcMachine::setVector(uint8_t number, platform::InterruptVector v) {
    MachineLockGuard bus(busLock_);
    vectors_[number] = v;
}

platform::InterruptVector PcMachine::bindHandler(platform::InterruptHandler handler) {
    MachineLockGuard bus(busLock_);
    boundHandler_ = handler;
    return {0x0000, kHandlerSegment};
}

void PcMachine::disableInterrupts() {
    interruptLock_.lock();
    if (cliDepth_++ == 0) interruptsEnabled_ = false;
    else interruptLock_.unlock();  // cli twice is still one cli
}

void PcMachine::enableInterrupts() {
    if (cliDepth_ == 0) return;  // sti with interrupts on changes nothing
    cliDepth_ = 0;
    interruptsEnabled_ = true;
    deliverPendingInterrupt();
    interruptLock_.unlock();
}

void PcMachine::deliverPendingInterrupt() {
    // An interrupt that found the controller busy or the flag clear waits in
    // the request register; after the handler's iret the next one may follow.
    for (int guard = 0; guard < 4 && irqPending_ && interruptsEnabled_; ++guard) {
        platform::InterruptHandler handler;
        platform::InterruptVector v;
        {
            MachineLockGuard bus(busLock_);
            if (inService_) return;
            irqPending_ = false;
            inService_ = true;
            ++timerInterrupts_;
            v = vectors_[0x08];
            handler = boundHandler_;
        }
        if (v == platform::InterruptVector{0x0000, kHandlerSegment} && handler) {
            interruptsEnabled_ = false;  // an interrupt gate clears IF
            handler();
            interruptsEnabled_ = true;  // iret restores the flags
        } else {
            // The BIOS handler (or whatever the vector names): the time-of-day
            // count moves on and the interrupt is acknowledged.
            MachineLockGuard bus(busLock_);
            uint32_t ticks;
            std::memcpy(&ticks, memory_.get() + kBiosTickCountAddress, 4);
            ++ticks;
            std::memcpy(memory_.get() + kBiosTickCountAddress, &ticks, 4);
            inService_ = false;
            ++endOfInterrupts_;
        }
    }
}

uint32_t PcMachine::biosTicks() const {
    MachineLockGuard bus(busLock_);
    uint32_t ticks;
    std::memcpy(&ticks, memory_.get() + kBiosTickCountAddress, 4);
    return ticks;
}

// ---- Time ------------------------------------------------------------------------

void PcMachine::advance(uint64_t clocks, const AudioSink& audio) {
#if !defined(_LIBCPP_HAS_NO_THREADS)
    if (std::this_thread::get_id() != programThread_.load(std::memory_order_relaxed)) {
        timeKeptElsewhere_.store(true, std::memory_order_relaxed);
    }
#endif
    // A timer interrupt can never fall between the main program's cli and sti.
    MachineLockGuard flag(interruptLock_);
    const uint64_t target = pitClocks_ + clocks;
    while (nextTimerClock_ <= target) {
        {
            MachineLockGuard bus(busLock_);
            renderOpl(nextTimerClock_ / kPitClocksPerOplSample, audio);
            pitClocks_ = nextTimerClock_;
            if (pitPendingDivisor_) {
                pitDivisor_ = pitPendingDivisor_;
                pitPendingDivisor_ = 0;
            }
            nextTimerClock_ += pitDivisor_;
            irqPending_ = true;
        }
        deliverPendingInterrupt();
    }
    MachineLockGuard bus(busLock_);
    renderOpl(target / kPitClocksPerOplSample, audio);
    pitClocks_ = target;
}

void PcMachine::renderOpl(uint64_t untilSample, const AudioSink& audio) {
    constexpr size_t kChunk = 1024;
    while (oplRenderedSamples_ < untilSample) {
        uint64_t until = std::min<uint64_t>(untilSample, oplRenderedSamples_ + kChunk);
        if (opl_) {
            landOplWrites();
            if (oplInFlightHead_ < oplInFlight_.size()) {
                until = std::min(until, oplInFlight_[oplInFlightHead_].sample);
            }
        }
        const size_t n = size_t(until - oplRenderedSamples_);
        oplScratch_.resize(kChunk);
        if (opl_) {
            opl_->generate(oplScratch_.data(), n);
        } else {
            std::fill_n(oplScratch_.begin(), n, int16_t(0));
        }
        oplRenderedSamples_ += n;
        if (audio) audio(oplScratch_.data(), n);
    }
}

// ---- Video BIOS --------------------------------------------------------------------

void PcMachine::loadDefaultPalette() {
    for (int i = 0; i < 256; ++i) dac_[i] = kVgaDefaultPalette[i];
    dacWriteIndex_ = 0;
    dacComponent_ = 0;
}

void PcMachine::biosSetVideoMode(uint8_t mode) {
    MachineLockGuard bus(busLock_);
    ++modeSetCount_;
    videoMode_ = mode & 0x7F;  // bit 7 would ask the BIOS to keep video memory
    if (videoMode_ == kGraphicsMode && !(mode & 0x80)) std::memset(vgaMemory(), 0, kVgaBytes);
    loadDefaultPalette();
    cursorRow_ = 0;
    cursorColumn_ = 0;
}

void PcMachine::drawGlyph(uint8_t code) {
    uint8_t* cell = vgaMemory() + cursorRow_ * 8 * kVgaWidth + cursorColumn_ * 8;
    for (int row = 0; row < 8; ++row) {
        const uint8_t bits = kBiosFont8x8[code][row];
        for (int col = 0; col < 8; ++col) {
            cell[row * kVgaWidth + col] = (bits & (0x80 >> col)) ? kTextColour : 0;
        }
    }
}

void PcMachine::dosPrintChar(uint8_t code) {
    MachineLockGuard bus(busLock_);
    if (videoMode_ != kGraphicsMode) {
        textOutput_.push_back(char(code));
        return;
    }
    // The BIOS teletype: bell, backspace, line feed and carriage return are
    // controls; everything else is drawn.
    switch (code) {
    case 0x07:
        return;
    case 0x08:
        if (cursorColumn_ > 0) --cursorColumn_;
        return;
    case 0x0D:
        cursorColumn_ = 0;
        return;
    case 0x0A:
        break;
    default:
        drawGlyph(code);
        if (++cursorColumn_ < kTextColumns) return;
        cursorColumn_ = 0;
        break;
    }
    if (++cursorRow_ == kTextRows) {
        // Scroll the screen up by one text row.
        std::memmove(vgaMemory(), vgaMemory() + 8 * kVgaWidth, kVgaBytes - 8 * kVgaWidth);
        std::memset(vgaMemory() + kVgaBytes - 8 * kVgaWidth, 0, 8 * kVgaWidth);
        cursorRow_ = kTextRows - 1;
    }
}

// ---- Keyboard, mouse ------------------------------------------------------------------

void PcMachine::pushKey(uint8_t code) {
    MachineLockGuard bus(busLock_);
    keys_.push_back(code);
}

void PcMachine::pushExtendedKey(uint8_t scanCode) {
    MachineLockGuard bus(busLock_);
    keys_.push_back(0);
    keys_.push_back(scanCode);
}

size_t PcMachine::pendingKeys() const {
    MachineLockGuard bus(busLock_);
    return keys_.size();
}

uint8_t PcMachine::dosPollChar() {
    MachineLockGuard bus(busLock_);
    if (keys_.empty()) return 0;
    const uint8_t code = keys_.front();
    keys_.pop_front();
    return code;
}

void PcMachine::mouseHideCursor() {
    MachineLockGuard bus(busLock_);
    if (config_.mouseDriver) ++mouseHideCalls_;
}

// ---- DOS memory --------------------------------------------------------------------------

uint16_t PcMachine::dosAllocate(uint16_t paragraphs) {
    MachineLockGuard bus(busLock_);
    allocationRequests_.push_back(paragraphs);
    // First fit, in address order, as DOS's default strategy does.
    std::sort(blocks_.begin(), blocks_.end(), [](const Block& a, const Block& b) { return a.segment < b.segment; });
    uint32_t candidate = arenaStart_;
    const uint32_t end = uint32_t(arenaStart_) + arenaParagraphs_;
    for (const Block& b : blocks_) {
        if (candidate + paragraphs <= b.segment) break;
        candidate = std::max<uint32_t>(candidate, uint32_t(b.segment) + b.paragraphs);
    }
    if (candidate + paragraphs > end) return 0;
    blocks_.push_back({uint16_t(candidate), paragraphs});
    return uint16_t(candidate);
}

void PcMachine::dosFree(uint16_t segment) {
    MachineLockGuard bus(busLock_);
    auto it = std::find_if(blocks_.begin(), blocks_.end(), [&](const Block& b) { return b.segment == segment; });
    if (it != blocks_.end()) blocks_.erase(it);
}

size_t PcMachine::liveBlocks() const {
    MachineLockGuard bus(busLock_);
    return blocks_.size();
}

// ---- Waiting for the timer -----------------------------------------------------------------

void PcMachine::awaitTimerInterrupts(uint32_t count) {
    const auto clocksToNextInterrupt = [this] {
        MachineLockGuard bus(busLock_);
        return nextTimerClock_ - pitClocks_;
    };
#if !defined(_LIBCPP_HAS_NO_THREADS)
    if (!waitHook_ && timeKeptElsewhere_.load(std::memory_order_relaxed)) {
        const auto interrupts = [this] {
            MachineLockGuard bus(busLock_);
            return timerInterrupts_;
        };
        const uint64_t target = interrupts() + count;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(count);
        while (interrupts() < target && std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return;
    }
#endif
    // Each step reaches the next interrupt, delivered or (flag clear) left
    // pending: the wait always ends.
    for (uint32_t i = 0; i < count; ++i) {
        if (waitHook_) {
            waitHook_(clocksToNextInterrupt());
        } else {
            advance(clocksToNextInterrupt());
        }
    }
}

// ---- Frame boundary -----------------------------------------------------------------------

void PcMachine::endOfFrame() { ++frames_; }

}  // namespace machine
