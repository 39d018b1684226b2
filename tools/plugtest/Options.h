// The tester's command line: what to test and how, with the port settings in the port's
// own text forms ("115200", "Even", "1.5", "Hardware").
#pragma once

#include "serial/LineSpeeds.h"
#include "serial/SettingsTypes.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace sarnel::plugtest {

// A bad option or value; the message names the option and what it accepts.
class EOptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum TPatternKind : std::uint8_t { pkCounting, pkRandom, pkAll };

// auto: UNSUPPORTED on a device without modem lines (a pty); require: that counts as a
// failure; skip: the modem-line wires are not tested at all.
enum TWireMode : std::uint8_t { wmAuto, wmRequire, wmSkip };

struct TOptions {
    std::string Port = "LOOPBACK";
    // The texts as given, for the report beside what the port was set to.
    std::string BaudText = "115200";
    std::string DataBitsText = "8";
    std::string ParityText = "None";
    std::string StopBitsText = "1";
    std::string FlowText = "None";

    TBaudRate BaudRate = br115200;
    int CustomBaudRate = 115200; // used with brCustom
    TDataBits DataBits = dbEight;
    TParityBits Parity = prNone;
    TStopBits StopBits = sbOneStopBit;
    TFlowControl Flow = fcNone;

    TPatternKind Pattern = pkCounting;
    std::uint64_t Seed = 1;
    std::uint64_t Bytes = 16384;
    // Non-zero: send for this long instead of Bytes.
    std::chrono::milliseconds Duration{0};
    unsigned BlockSize = 256; // bytes per sequence-numbered block, header included
    unsigned Probes = 32;     // round-trip latency probes; 0 skips them
    TWireMode Wires = wmAuto;
    // How long a modem input may take to follow its output before it counts as not following.
    std::chrono::milliseconds Settle{100};
    // A device lost during the run is waited for, and the run goes on with the next part.
    bool Reopen = false;
    bool Json = false;
    bool Progress = true; // shown only when stderr is a terminal
    bool Help = false;
    bool Version = false;
};

// Parses the arguments after the program name. Throws EOptionError.
TOptions ParseOptions(const std::vector<std::string>& Args);

std::string UsageText();

// Whether --json is among Args, for reporting as JSON even when they cannot be parsed.
bool WantsJson(const std::vector<std::string>& Args);

const char* PatternName(TPatternKind Kind);

} // namespace sarnel::plugtest
