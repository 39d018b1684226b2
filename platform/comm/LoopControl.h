// Test control of the built-in simulated loop-back plug. C++ only: nothing in the terminal's
// user interface reaches it.
//
// The plug is wired TX to RX, RTS to CTS, DTR to DSR and DCD (RLSD); RI is free. Each plug name
// ("LOOPBACK", "LOOPBACK2", ...) is one process-wide plug whose control state (counters,
// faults, forced lines, pacing) outlives the opens of the device, so a test can arrange a
// fault before the component opens the port and read the counts after it closed it.
#pragma once

#include "platform/comm/Comm.h"

#include <memory>
#include <string>
#include <string_view>

namespace sarnel::win {

// Inputs of the plug's far side that a test can force.
enum class LoopLine : std::uint8_t { CTS, DSR, RLSD, Ring };

// Line faults that can be injected into the next received bytes.
enum class LoopFault : std::uint8_t {
    Framing, // the byte arrives with CE_FRAME (and EV_ERR)
    Parity,  // with fParity: CE_RXPARITY, EV_ERR, byte replaced by ErrorChar under fErrorChar;
             // without fParity the byte arrives unchanged and nothing is reported
    Overrun, // the byte is lost: CE_OVERRUN and EV_ERR
    Break,   // the byte becomes a received break: CE_BREAK and EV_BREAK, nothing queued
    Drop,    // the byte is lost without any error, as on a bad contact
    Corrupt, // the byte arrives with every bit inverted, without any error
    Insert,  // an extra byte (the inverted byte) arrives before it, without any error
};

// Where an input of the plug takes its level from.
enum class LoopSource : std::uint8_t { None, RTS, DTR };

// The plug's wires. The default is the plug in the help picture; a cut wire is a source of
// None (or TxRx false: sent bytes vanish), a crossed one names the other output.
struct LoopWiring {
    bool TxRx = true;
    LoopSource CTS = LoopSource::RTS;
    LoopSource DSR = LoopSource::DTR;
    LoopSource RLSD = LoopSource::DTR;
    LoopSource Ring = LoopSource::None;
};

struct LoopQueueSizes {
    DWORD In;
    DWORD Out;
};

class LoopPlug;

class LoopControl {
public:
    // The plug of that name (with or without "\\.\"), created on first use. Throws
    // std::invalid_argument for a name that is not a simulated port.
    static LoopControl& For(std::string_view name);
    // True for "LOOPBACK", "LOOPBACK2" ... "LOOPBACK99" (also after "\\.\").
    static bool IsLoopName(std::string_view name);

    // Clears counters, recorded values, pending faults and failures, forced lines; pacing on;
    // the default wiring; plugged in.
    void Reset();

    // Pacing on (the default): bytes take the time of their frame at the configured speed
    // (start, data, parity and stop bits: 1/120 s for a byte at 1200 baud 8N1), and what
    // arrives at a full input queue is lost (CE_RXOVER). Off: a written byte is received at
    // once, as far as the input queue has room; the rest waits on the line, so nothing is lost.
    void SetPacing(bool on);
    bool Pacing() const;

    bool IsOpen() const;

    // Pulls the plug out: an open device vanishes, as an unplugged adapter does (its pending
    // operations end with ERROR_GEN_FAILURE, as do its later calls), and opening fails with
    // ERROR_FILE_NOT_FOUND until Replug. Waiters for the plug's return hear of both.
    void Unplug();
    void Replug();
    bool IsPlugged() const;

    // One ring: EV_RING (MS_RING_ON stays off unless the line is forced on).
    void PulseRing();
    // Holds a line in the given state regardless of the wiring; raises its event on a change.
    void ForceLine(LoopLine line, bool on);
    // Gives the line back to the wiring (RI goes off).
    void ReleaseLine(LoopLine line);

    // The next count received bytes carry the fault, after `after` more bytes arrived clean.
    // Faults queue up in the order given.
    void InjectFault(LoopFault fault, unsigned count = 1, unsigned after = 0);

    // Rewires the plug; inputs that change raise their events. Forced lines still win.
    void SetWiring(const LoopWiring& wiring);
    LoopWiring Wiring() const;

    // The next call of the named operation on this plug ("CreateFileA", "SetCommState",
    // "ReadFile", "GetOverlappedResult", ...) fails with the given error number without
    // doing anything. Several failures queue up, one per call.
    void FailNext(std::string_view call, DWORD error);

    // How often the named operation was called on this plug since the last Reset, including
    // calls that failed.
    unsigned CallCount(std::string_view call) const;

    // What the device last accepted (zero-filled until then).
    DCB LastDCB() const;
    COMMTIMEOUTS LastTimeouts() const;
    LoopQueueSizes LastQueueSizes() const;
    DWORD LastMask() const;

    // The plug's outputs as the device drives them.
    bool Dtr() const;
    bool Rts() const;

    explicit LoopControl(std::shared_ptr<LoopPlug> plug);
    std::shared_ptr<LoopPlug> Plug() const { return FPlug; }

private:
    std::shared_ptr<LoopPlug> FPlug;
};

} // namespace sarnel::win
