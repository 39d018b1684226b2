// The wires of the plug: each output (RTS, DTR) is driven alone, through the port's
// flow-control settings, and every input is watched. An input's levels with both outputs
// off, RTS alone on and DTR alone on tell which output it follows.
#pragma once

#include "tools/plugtest/Options.h"
#include "tools/plugtest/PortWatch.h"
#include "tools/plugtest/Results.h"

#include <string>
#include <vector>

namespace sarnel::plugtest {

enum TLineSource : std::uint8_t { lsNone, lsRTS, lsDTR };

// One input's levels in the three steps.
struct TInputLevels {
    bool BothOff = false, RtsOn = false, DtrOn = false;
};

// A modem-line wire of the plug: pins, name, the input watched and the output it should follow.
struct TWireSpec {
    const char* Pins;
    const char* Name;
    const char* Input;
    TModemSignal Signal;
    TLineSource Source;
};

// RTS-CTS, DTR-DSR, DTR-DCD, then RI (which this plug leaves free).
const std::vector<TWireSpec>& ModemWires();

// The verdict for one wire from its input's levels. An unwired input (RI) passes when it
// stays off, and also when it follows an output, which some plugs do: the reason says so.
TWireResult JudgeWire(const TWireSpec& Wire, const TInputLevels& Levels);

// Drives the outputs through the three steps on the open port and judges every wire; the
// port's flow-control settings are restored afterwards.
std::vector<TWireResult> TestModemWires(TPortWatch& Watch, const TOptions& Options);

// The wires reported UNSUPPORTED (a device without modem lines) or SKIPPED.
std::vector<TWireResult> UntestedModemWires(TVerdict Verdict, const std::string& Reason);

// TX to RX: a few bytes sent must come back; where they do, intact, on a port with a line, a
// break must come back too (only noted when it does not). Needs the port open.
TWireResult TestTxRx(TPortWatch& Watch, const TOptions& Options);

// Sends a break of a few frames (20 ms at least) and waits for it on RX; returns once the
// line has left the break. Needs the port open.
bool BreakComesBack(TPortWatch& Watch, const TOptions& Options);

// False for a device known to have no modem lines: a pseudo-terminal (or a name that names no
// port). The name is read as the port reads it; a local device is looked at by its node only,
// nothing is opened. A remote port's lines are its far device's.
bool HasModemLines(const std::string& Port);
// The same for a local device (the name resolved): false for a pty on POSIX; one file per
// system.
bool LocalPortHasModemLines(const std::string& Device);

// Whether a line at the port's own speed carries the bytes, so that the rates are a share of
// it: on the simulated plug and a local serial device, not on a pseudo-terminal, and not on a
// remote port, whose bytes cross the network and whose far device may run at another speed.
bool LinePaced(const std::string& Port);

} // namespace sarnel::plugtest
