// The terminal's command line: --help, --version and --port NAME, GNU style. Parsed before
// anything of Qt exists, so help, version and a bad option need no display.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace sarnel {

// A bad option or value; the message names the option.
class EUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TCommandLine {
    bool Help = false;
    bool Version = false;
    // The port the setup dialog starts on, as the port list names it ("LOOPBACK",
    // "/dev/ttyUSB0"); empty when none was given.
    std::string Port;
};

// Parses the arguments after the program name: "-h"/"--help", "--version", "-p NAME",
// "--port NAME" and "--port=NAME". A bare name under /dev ("ttyUSB0") becomes its path.
// Throws EUsageError for anything else, for a missing or empty value and for a name that
// no port can have.
TCommandLine ParseCommandLine(const std::vector<std::string>& Args);

// The text --help prints.
std::string UsageText();
// The line a bad option adds after its error.
std::string ShortUsage();
// "sarnel 2.10.0".
std::string VersionText();

} // namespace sarnel
