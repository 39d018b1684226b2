/*
 * Walks the arguments once, left to right, filling a TCommandLine and throwing EUsageError at the
 * first one it cannot take. Both spellings of the port option pass their value through portName,
 * so the result holds a resolved name. The other functions only build text; printing and exit
 * codes are left to the caller.
 */
#include "app/CommandLine.h"

#include "platform/comm/DeviceName.h"

namespace sarnel {

namespace {

// The name as the port list and the port itself know it.
std::string portName(const std::string& Value) {
    // Refused here because an empty Port in the result means that none was given.
    if (Value.empty()) throw EUsageError("--port: a port name is needed");
    const win::ResolvedName Resolved = win::ResolveDeviceName(Value);
    if (Resolved.Kind == win::NameKind::Invalid)
        throw EUsageError("--port: \"" + Value + "\" cannot name a port");
    return Resolved.Name;
}

} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& Args) {
    TCommandLine Line;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        const std::string& Arg = Args[I];
        if (Arg == "-h" || Arg == "--help") {
            Line.Help = true;
        } else if (Arg == "--version") {
            Line.Version = true;
        } else if (Arg == "-p" || Arg == "--port") {
            if (I + 1 == Args.size()) throw EUsageError(Arg + " needs a port name");
            Line.Port = portName(Args[++I]);
        } else if (Arg.starts_with("--port=")) {
            // 7 is the length of "--port=": "--port=ttyUSB0" passes on "ttyUSB0", and a bare
            // "--port=" passes on an empty string, which portName refuses.
            Line.Port = portName(Arg.substr(7));
        } else if (Arg.starts_with("-")) {
            throw EUsageError(Arg + " is not an option");
        } else {
            throw EUsageError("\"" + Arg + "\" is not an option; give a port with --port");
        }
    }
    return Line;
}

std::string UsageText() {
    return R"(Usage: sarnel [options]
The Sarnel loop-back terminal: send a line through a serial port and watch it, and the
modem lines, come back.

  -p, --port NAME   start with the setup dialog's port set to NAME: LOOPBACK (the
                    built-in simulated plug), ttyUSB0, /dev/ttyUSB0, ...
  -h, --help        this text
      --version     the program's version

The window needs a graphical display (DISPLAY or WAYLAND_DISPLAY).
)";
}

std::string ShortUsage() {
    return "Usage: sarnel [--port NAME] [--help] [--version]\n";
}

std::string VersionText() {
    return std::string("sarnel ") + SARNEL_VERSION;
}

} // namespace sarnel
