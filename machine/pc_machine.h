// A small, faithful model of the PC the intro runs on: conventional memory
// with a DOS arena, VGA mode 13h memory and DAC, BIOS text output with an
// 8x8 code-page-437 font, PIT channel 0, the interrupt controller's
// end-of-interrupt, the interrupt flag, the vector table, a keyboard queue,
// a mouse driver and an OPL2 behind ports 0x388/0x389.
//
// It is both the host back end of platform/ and the fixture of the tests:
// build a machine, make it current, run code of the core, inspect. A whole
// show runs on one through frontend::ShowRunner.
//
// Time is an integer count of PIT input clocks (1 193 182 Hz). One OPL2
// sample is exactly 24 PIT clocks. The machine never advances time by itself:
// the front end (or a test) calls advance(), which renders the OPL2 samples
// up to each timer interrupt, runs the interrupt, and goes on.
//
// Port I/O takes bus time: every access holds the bus for one I/O cycle, and
// an OPL2 register write lands at the sample after its data cycle ends. So
// the writes of one timer interrupt reach the chip spread out as on a real
// PC (about 31 us apart through the driver's waits), while the interrupt
// itself still runs at once as seen from the frame loop: the CPU's own
// instructions take no machine time.
#pragma once

#include <stdint.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#if !defined(_LIBCPP_HAS_NO_THREADS)
#include <thread>
#endif

#include "machine/machine_lock.h"
#include "platform/pc_hardware.h"
#include "platform/platform.h"

namespace opl2 {
class Chip;
}

namespace machine {

using ::kPitClockHz;
constexpr uint32_t kPitClocksPerOplSample = 24;  // OPL2: 3 579 545 Hz / 72
// The PC's 14.318 18 MHz crystal drives both the PIT (divided by 12) and the
// OPL2 (divided by 4, 72 of its clocks a sample); bus times are counted in it.
constexpr uint32_t kCrystalClocksPerPitClock = 12;
constexpr uint32_t kCrystalClocksPerOplSample = kCrystalClocksPerPitClock * kPitClocksPerOplSample;  // 288
// One port access: an 8-bit I/O cycle of the PC bus, 4 clocks of the 4.77 MHz
// processor clock plus the wait state the motherboard adds to every I/O
// cycle (IBM PC and XT Technical Reference), 15 crystal clocks = 1.048 us. An
// ISA access costs about that on any later PC too, since the bus keeps its
// own clock and wait states; it is why drivers wait by reading the status
// port (the AdLib programming guide). At this speed the intro's 22 reads
// after a data write take 23.0 us, the chip's required 23 us.
constexpr uint32_t kIsaIoCycleCrystalClocks = 15;
constexpr uint32_t kMemoryBytes = 0x110000;  // 1 MiB plus what FFFF:FFFF reaches
constexpr uint32_t kVgaAddress = uint32_t{kVgaSegment} << 4;
constexpr uint32_t kVgaBytes = uint32_t{kScreenWidth} * kScreenHeight;  // 64 000

// The vector the BIOS leaves in 08h; while it is in force the machine models
// the BIOS's own timer handler (tick count at 0040:006C, end-of-interrupt).
constexpr platform::InterruptVector kBiosTimerVector{0xFEA5, 0xF000};
// Segment of the vectors that bindInterruptHandler hands out.
constexpr uint16_t kHandlerSegment = 0xF100;

struct MachineConfig {
    bool synthPresent = true;  // false: port 0x388 reads 0xFF, writes go nowhere
    bool mouseDriver = true;   // false: int 33h has no driver behind it
    // Paragraphs DOS can hand out after the program is loaded. The default is
    // what a 640 KB PC with DOS and a small .COM leaves (well above 4 040).
    uint32_t freeParagraphs = 0x8000;
    bool logPorts = false;  // keep every port access in portLog()
};

struct PortAccess {
    uint64_t pitClock;       // machine time when the program made it
    uint64_t busEndCrystal;  // crystal clock at which its bus cycle ended
    uint16_t port;
    uint8_t value;
    bool isWrite;
};

// One OPL2 register write, for --opl-log: the sample index at which it takes
// effect (the first sample that starts after its data cycle), the register
// and the value.
struct OplWrite {
    uint64_t sample;
    uint8_t reg;
    uint8_t value;
};

class PcMachine {
public:
    explicit PcMachine(const MachineConfig& config = {});
    ~PcMachine();
    PcMachine(const PcMachine&) = delete;
    PcMachine& operator=(const PcMachine&) = delete;

    // The platform:: free functions act on the current machine.
    void makeCurrent();
    static PcMachine* current();

    const MachineConfig& config() const { return config_; }

    // ---- Memory ----------------------------------------------------------
    uint8_t* memory() { return memory_.get(); }
    const uint8_t* vgaMemory() const { return memory_.get() + kVgaAddress; }
    uint8_t* vgaMemory() { return memory_.get() + kVgaAddress; }

    // ---- VGA and BIOS video ----------------------------------------------
    uint8_t videoMode() const { return videoMode_; }
    bool textMode() const { return videoMode_ == kTextMode; }
    int modeSetCount() const { return modeSetCount_; }
    // DAC entries, 6 bits per component, red, green, blue.
    using Dac = std::array<std::array<uint8_t, 3>, 256>;
    const Dac& dac() const { return dac_; }
    // Cursor of BIOS text output in mode 13h: 40 cells of 8x8 to a row.
    int cursorRow() const { return cursorRow_; }
    int cursorColumn() const { return cursorColumn_; }
    // Characters printed through DOS while in text mode (messages).
    const std::string& textOutput() const { return textOutput_; }
    // Colour index the BIOS paints characters with in mode 13h.
    static constexpr uint8_t kTextColour = 15;

    // ---- Keyboard (DOS function 06h) --------------------------------------
    void pushKey(uint8_t code);
    void pushExtendedKey(uint8_t scanCode);  // arrives as 0, then the scan code
    size_t pendingKeys() const;
    // Whether DOS function 06h has a character to give.
    bool charWaiting() const { return pendingKeys() != 0; }

    // ---- Mouse --------------------------------------------------------------
    int mouseHideCalls() const { return mouseHideCalls_; }  // calls that reached a driver

    // ---- DOS memory ---------------------------------------------------------
    uint16_t dosAllocate(uint16_t paragraphs);
    void dosFree(uint16_t segment);
    std::vector<uint32_t> allocationRequests() const { return allocationRequests_; }
    size_t liveBlocks() const;

    // ---- Interrupts, timer ----------------------------------------------------
    platform::InterruptVector vector(uint8_t number) const;
    void setVector(uint8_t number, platform::InterruptVector v);
    bool interruptsEnabled() const { return interruptsEnabled_; }
    uint32_t pitDivisor() const { return pitDivisor_; }  // 1..65536 (0 written = 65536)
    // The divisor the counter takes at its next reload: the last one written.
    uint32_t pitNextDivisor() const { return pitPendingDivisor_ ? pitPendingDivisor_ : pitDivisor_; }
    uint64_t timerInterrupts() const { return timerInterrupts_; }
    uint64_t endOfInterrupts() const { return endOfInterrupts_; }
    uint32_t biosTicks() const;  // 0040:006C

    // ---- Ports ------------------------------------------------------------------
    void outByte(uint16_t port, uint8_t value);
    uint8_t inByte(uint16_t port);
    const std::vector<PortAccess>& portLog() const { return portLog_; }
    void clearPortLog() { portLog_.clear(); }
    void setPortLogging(bool on) { config_.logPorts = on; }

    // ---- OPL2 -------------------------------------------------------------------
    // The chip as rendered so far: writes still on their way (landing at a
    // sample not yet rendered) are not in its registers. Status reads answer
    // from it too; only the timer flags live there, and they move with the
    // rendered samples.
    opl2::Chip* opl() { return opl_.get(); }  // null without a synthesizer
    // Every register write as it is made, with the sample it lands at.
    void setOplWriteLog(std::vector<OplWrite>* log) { oplWriteLog_ = log; }
    size_t oplWritesInFlight() const;

    // ---- Time -------------------------------------------------------------------
    uint64_t pitClocks() const { return pitClocks_; }
    uint64_t oplSamples() const { return pitClocks_ / kPitClocksPerOplSample; }
    // Runs machine time forward by `clocks`: every timer interrupt that falls
    // due in the span runs in order; the OPL2 samples between them are
    // rendered and handed to `audio` (mono, the chip's own rate). Thread-safe
    // against the main program's port access and interrupt flag.
    using AudioSink = std::function<void(const int16_t* samples, size_t count)>;
    void advance(uint64_t clocks, const AudioSink& audio = nullptr);

    // ---- Waiting for the timer ---------------------------------------------------
    // The program waits for `count` timer interrupts (platform::awaitBiosTicks:
    // stopMusic's, while the voices die away). With a wait hook the front end
    // moves time on, as at a frame's end, by the clocks to each interrupt in
    // turn, keeping the sound. Without one the machine runs itself on to them,
    // the sound unkept; unless another thread keeps its time (a real-time
    // front end): then it waits for that thread, a second a tick at most.
    using WaitHook = std::function<void(uint64_t clocks)>;
    void setWaitHook(WaitHook hook) { waitHook_ = std::move(hook); }
    void awaitTimerInterrupts(uint32_t count);

    // ---- Frame boundary -----------------------------------------------------------
    // Blur passes presented (platform::endOfFrame()); what happens between
    // frames is the show runner's.
    uint64_t frames() const { return frames_; }

    // ---- Used by the platform:: functions -------------------------------------------
    void disableInterrupts();
    void enableInterrupts();
    void biosSetVideoMode(uint8_t mode);
    void dosPrintChar(uint8_t code);
    uint8_t dosPollChar();
    void mouseHideCursor();
    platform::InterruptVector bindHandler(platform::InterruptHandler handler);
    void endOfFrame();

private:
    void deliverPendingInterrupt();
    uint64_t holdBus();
    void sendToOpl(uint8_t value);
    void landOplWrites();
    void renderOpl(uint64_t untilSample, const AudioSink& audio);
    void loadDefaultPalette();
    void drawGlyph(uint8_t code);
    void writeDac(uint8_t value);
    void writePit(uint8_t value);

    MachineConfig config_;
    std::unique_ptr<uint8_t[]> memory_;

    // The interrupt flag. cli takes the lock, sti gives it back; a timer
    // interrupt runs with it held, so it never falls between the two.
    MachineLock interruptLock_;
    bool interruptsEnabled_ = true;
    int cliDepth_ = 0;  // 1 while the main program holds the flag clear
    // Every port access and device state change; never held across a handler.
    mutable MachineLock busLock_;

    uint8_t videoMode_ = kTextMode;
    int modeSetCount_ = 0;
    Dac dac_{};
    uint8_t dacWriteIndex_ = 0;
    uint8_t dacComponent_ = 0;
    std::array<uint8_t, 3> dacLatch_{};
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
    std::string textOutput_;

    std::deque<uint8_t> keys_;
    int mouseHideCalls_ = 0;

    struct Block {
        uint16_t segment;
        uint32_t paragraphs;
    };
    std::vector<Block> blocks_;
    std::vector<uint32_t> allocationRequests_;
    uint16_t arenaStart_;
    uint32_t arenaParagraphs_;

    std::array<platform::InterruptVector, 256> vectors_{};
    platform::InterruptHandler boundHandler_ = nullptr;
    bool inService_ = false;   // IRQ 0 in service until end-of-interrupt
    bool irqPending_ = false;  // IRQ 0 raised while in service or masked by cli
    uint32_t pitDivisor_ = 65536;
    uint32_t pitPendingDivisor_ = 0;  // takes effect at the next reload; 0 = none
    bool pitHighByteNext_ = false;
    uint8_t pitLowByte_ = 0;
    uint64_t nextTimerClock_ = 65536;
    uint64_t timerInterrupts_ = 0;
    uint64_t endOfInterrupts_ = 0;

    uint64_t busFreeCrystal_ = 0;  // when the last port access let go of the bus

    std::unique_ptr<opl2::Chip> opl_;
    uint8_t oplAddress_ = 0;
    std::vector<OplWrite>* oplWriteLog_ = nullptr;
    // Writes made and not yet landed, in landing order, from oplInFlightHead_
    // on. A vector that only grows: no allocation once warm, even when the
    // audio thread runs the interrupt.
    std::vector<OplWrite> oplInFlight_;
    size_t oplInFlightHead_ = 0;
    uint64_t oplRenderedSamples_ = 0;
    std::vector<int16_t> oplScratch_;

    std::vector<PortAccess> portLog_;
    uint64_t pitClocks_ = 0;
    uint64_t frames_ = 0;
    WaitHook waitHook_;
#if !defined(_LIBCPP_HAS_NO_THREADS)
    // The thread that made the machine current runs the program; advance()
    // from any other means time is kept there.
    std::atomic<std::thread::id> programThread_;
    std::atomic<bool> timeKeptElsewhere_{false};
#endif
};

}  // namespace machine
