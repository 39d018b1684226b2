// The terminal's command line, GNU style ("--baud 9600" or "--baud=9600"). Parsed before
// anything of Qt exists, so help, version and a bad option need no display.
#pragma once

#include "serial/SettingsTypes.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace sarnel {

// A bad option or value; the message names the option (and the value, where there is one).
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the command line asks for. A setting left empty was not given: the port keeps the one
// it has (remembered or default). An option given twice takes its last value.
struct TCommandLine {
    bool Help = false;
    bool Version = false;
    // The port the setup dialog starts on, as the port list names it ("LOOPBACK",
    // "/dev/ttyUSB0"); empty when none was given.
    std::string Port;
    // A rate the component lists is that value; any other is brCustom with CustomBaudRate,
    // which is set only then.
    std::optional<TBaudRate> BaudRate;
    std::optional<int> CustomBaudRate;
    std::optional<TDataBits> DataBits;
    std::optional<TParityBits> Parity;
    std::optional<TStopBits> StopBits;
    std::optional<TFlowControl> FlowControl; // fcNone, fcHardware or fcSoftware
    // Open the port at start (needs Port).
    bool Open = false;
    // Start in the hex view.
    bool Hex = false;
    // Start with timestamps on the received lines.
    bool Timestamps = false;
    // Log what arrives into this file from the start; empty when not asked for.
    std::string LogFile;
    // The log holds stamped text lines instead of the raw bytes (needs LogFile).
    bool LogTimestamps = false;
};

// Parses the arguments after the program name: "-h"/"--help", "--version", "-p NAME",
// "--port NAME" and the line settings, view and log options of UsageText(). A bare name under
// /dev ("ttyUSB0") becomes its path. Throws EUsageError for an unknown option or argument, a
// missing or empty value, a value the option does not take, a name that no port can have, a
// rate the port refuses, --open without --port and --log-timestamps without --log.
TCommandLine ParseCommandLine(const std::vector<std::string>& Args);

// The text --help prints.
std::string UsageText();
// The line a bad option adds after its error.
std::string ShortUsage();
// "sarnel 2.10.0".
std::string VersionText();

} // namespace sarnel
