/*
 * Turns the program's arguments into a TCommandLine, driven by one table that pairs each option
 * name with a setter. The parser finds the option, takes its value from after '=' or from the next
 * argument, and calls the setter, which checks the text and stores the result. Bad input leaves as
 * EUsageError, so a caller gets a complete result or none. Rules that join two options are checked
 * after the loop, so the order of arguments does not matter to them. The usage texts are not built
 * from the table, so a new option must be added there too.
 */
#include "app/CommandLine.h"

#include "platform/comm/core/DeviceName.h"
#include "serial/LineSpeeds.h"
#include "serial/TextForms.h"

namespace sarnel {

namespace {

std::string quoted(const std::string& Text) {
    return "\"" + Text + "\"";
}

[[noreturn]] void badValue(const std::string& Option, const std::string& Value,
                           const std::string& Accepted) {
    throw EUsageError(Option + ": " + quoted(Value) + " is not accepted; use " + Accepted);
}

// The name as the port list and the port itself know it.
std::string portName(const std::string& Value) {
    if (Value.empty()) throw EUsageError("--port: a port name is needed");
    const win::ResolvedName Resolved = win::ResolveDeviceName(Value);
    if (Resolved.Kind == win::NameKind::Invalid)
        throw EUsageError("--port: \"" + Value + "\" cannot name a port");
    return Resolved.Name;
}

// Keeps the two rate fields in step: a listed rate leaves CustomBaudRate empty, any other sets it
// beside brCustom.
void setBaud(TCommandLine& Line, const std::string& Value) {
    // CustomBaudRateProblem both judges the text and fills Rate, so Rate counts only once the
    // problem text is empty.
    int Rate = 0;
    // The port's own rule for a custom rate: whether a particular device can set it, only
    // its open can tell.
    if (const std::string Problem = CustomBaudRateProblem(Value, Rate); !Problem.empty())
        throw EUsageError("--baud: " + quoted(Value) + ": " + Problem);
    // A listed rate, however it is written ("09600"), is that value.
    for (int I = br110; I <= br256000; ++I)
        if (BaudRateToText(TBaudRate(I)) == std::to_string(Rate)) {
            Line.BaudRate = TBaudRate(I);
            // An earlier --baud may have left a custom rate, which would otherwise stay beside the
            // listed one.
            Line.CustomBaudRate.reset();
            return;
        }
    Line.BaudRate = brCustom;
    Line.CustomBaudRate = Rate;
}

void setDataBits(TCommandLine& Line, const std::string& Value) {
    // The result is stored before it is checked; on failure the throw discards the whole Line, so
    // no caller sees the empty field.
    Line.DataBits = ExactFromText<TDataBits>(Value, TextToDataBits, DataBitsToText);
    if (!Line.DataBits) badValue("--data-bits", Value, "5, 6, 7 or 8");
}

void setParity(TCommandLine& Line, const std::string& Value) {
    Line.Parity = ExactFromText<TParityBits>(Value, TextToParity, ParityToText);
    if (!Line.Parity) badValue("--parity", Value, "none, odd, even, mark or space");
}

void setStopBits(TCommandLine& Line, const std::string& Value) {
    Line.StopBits = ExactFromText<TStopBits>(Value, TextToStopBits, StopBitsToText);
    if (!Line.StopBits) badValue("--stop-bits", Value, "1, 1.5 or 2");
}

void setFlow(TCommandLine& Line, const std::string& Value) {
    // "Custom" is what a port reads back for a mix of settings; it cannot be asked for.
    Line.FlowControl = ExactFromText<TFlowControl>(Value, TextToFlowControl, FlowControlToText);
    // The empty case comes first, since *FlowControl may be read only when it holds a value.
    if (!Line.FlowControl || *Line.FlowControl == fcCustom)
        badValue("--flow", Value, "none, hardware or software");
}

void setLog(TCommandLine& Line, const std::string& Value) {
    // An empty LogFile stands for no log at all, so "--log=" has to be refused here or it would
    // pass unnoticed.
    if (Value.empty()) throw EUsageError("--log: a file name is needed");
    Line.LogFile = Value;
}

struct TOption {
    const char* Long;
    const char* Short; // nullptr when it has none
    // What the value is, for "--x needs ..."; nullptr for an option without a value.
    const char* Needs;
    // A plain function pointer, so the lambdas in the table cannot capture; an option without a
    // value gets an empty string.
    void (*Set)(TCommandLine&, const std::string&);
};

const TOption options[] = {
    {"--help", "-h", nullptr, [](TCommandLine& L, const std::string&) { L.Help = true; }},
    {"--version", nullptr, nullptr, [](TCommandLine& L, const std::string&) { L.Version = true; }},
    {"--port", "-p", "a port name",
     [](TCommandLine& L, const std::string& V) { L.Port = portName(V); }},
    {"--baud", nullptr, "a rate", setBaud},
    {"--data-bits", nullptr, "a number of data bits", setDataBits},
    {"--parity", nullptr, "a parity", setParity},
    {"--stop-bits", nullptr, "a number of stop bits", setStopBits},
    {"--flow", nullptr, "a flow control", setFlow},
    {"--open", nullptr, nullptr, [](TCommandLine& L, const std::string&) { L.Open = true; }},
    {"--hex", nullptr, nullptr, [](TCommandLine& L, const std::string&) { L.Hex = true; }},
    {"--timestamps", nullptr, nullptr,
     [](TCommandLine& L, const std::string&) { L.Timestamps = true; }},
    {"--log", nullptr, "a file name", setLog},
    {"--log-timestamps", nullptr, nullptr,
     [](TCommandLine& L, const std::string&) { L.LogTimestamps = true; }},
};

// Compares whole names only, so neither "--ver" nor "-pNAME" is found. The result points into the
// static table and needs no release.
const TOption* findOption(const std::string& Name) {
    for (const TOption& O : options)
        if (Name == O.Long || (O.Short && Name == O.Short)) return &O;
    return nullptr;
}

} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& Args) {
    TCommandLine Line;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        std::string Name = Args[I];
        std::optional<std::string> Value;
        // Only the first '=' splits: "--log=a=b.txt" gives "--log" and "a=b.txt". A short option
        // is not split, so "-p=X" is looked up whole and refused.
        if (const auto Eq = Name.find('='); Name.starts_with("--") && Eq != std::string::npos) {
            Value = Name.substr(Eq + 1);
            Name.resize(Eq);
        }
        const TOption* Option = findOption(Name);
        if (!Option) {
            if (Name.starts_with("-")) throw EUsageError(Name + " is not an option");
            throw EUsageError(quoted(Name) + " is not an option; give a port with --port");
        }
        if (!Option->Needs) {
            // Value is set even by "--hex=", where the text after '=' is empty, so that form is
            // refused as well.
            if (Value) throw EUsageError(Name + " takes no value");
            Option->Set(Line, {});
            continue;
        }
        if (!Value) {
            if (I + 1 == Args.size()) throw EUsageError(Name + " needs " + Option->Needs);
            Value = Args[++I];
        }
        Option->Set(Line, *Value);
    }
    // Help and version answer whatever else was given.
    if (Line.Help || Line.Version) return Line;
    if (Line.Open && Line.Port.empty()) throw EUsageError("--open needs --port NAME");
    if (Line.LogTimestamps && Line.LogFile.empty())
        throw EUsageError("--log-timestamps needs --log FILE");
    return Line;
}

// The raw string keeps its spaces and line ends as typed; it starts right after the bracket so
// that no blank line comes first.
std::string UsageText() {
    return R"(Usage: sarnel [options]
The Sarnel loop-back terminal: send a line through a serial port and watch
it, and the modem lines, come back.

Port:
  -p, --port NAME       start with the setup dialog's port set to NAME:
                        LOOPBACK (the built-in simulated plug), ttyUSB0,
                        /dev/ttyUSB0, /dev/pts/7, rfc2217://HOST:PORT, ...
      --baud N          the speed in bits per second: 110 to 256000 as the
                        setup dialog lists them, or any rate the device sets
      --data-bits N     5, 6, 7 or 8
      --parity P        none, odd, even, mark or space
      --stop-bits N     1, 1.5 or 2 (1.5 only with 5 data bits, 2 not with 5)
      --flow F          none, hardware (RTS/CTS) or software (XON/XOFF)
      --open            open the port at once (needs --port)

View:
      --hex             show what arrives as hex lines, as hexdump -C does
      --timestamps      put the time of arrival (local, to the millisecond)
                        before each received line, or block in the hex view

Log:
      --log FILE        log what is received into FILE (created, or emptied)
                        from the first byte on, exactly as it came
      --log-timestamps  log text lines after their times of arrival instead
                        (needs --log)

  -h, --help            this text
      --version         the program's version

A setting not given stays as the port had it last. An option given twice
takes its last value. SIGINT and SIGTERM end the program as "Sair" does,
with the log written out. The window needs a graphical display (DISPLAY or
WAYLAND_DISPLAY).
)";
}

std::string ShortUsage() {
    return "Usage: sarnel [--port NAME] [--baud N] [--data-bits N] "
           "[--parity none|odd|even|mark|space]\n"
           "              [--stop-bits 1|1.5|2] [--flow none|hardware|software] [--open] "
           "[--hex]\n"
           "              [--timestamps] [--log FILE] [--log-timestamps] [--help] "
           "[--version]\n";
}

std::string VersionText() {
    // Starting from a std::string makes + join the texts; two character pointers cannot be added.
    return std::string("sarnel ") + SARNEL_VERSION;
}

} // namespace sarnel
