/*
 * Turns the command-line arguments into a TOptions. ParseOptions splits each argument into name
 * and value, finds the name in one static table and runs that entry's Apply, which checks the text
 * and stores the result. Rejected input leaves as an EOptionError whose message names the option
 * or argument, so no partly filled options reach the caller. Rules that involve two options are
 * checked once all arguments have been applied.
 */
#include "tools/plugtest/Options.h"

#include "serial/LineSpeeds.h"
#include "serial/TextForms.h"

#include <charconv>
#include <functional>
#include <optional>

namespace sarnel::plugtest {
namespace {

std::string quoted(const std::string& Text) {
    return "\"" + Text + "\"";
}

// The whole text must be the number: from_chars skips no blanks and takes no plus sign, "12x"
// stops before End, and a value too large for T sets Ec. For an unsigned T a minus sign fails too,
// while leading zeros are accepted.
template <class T> std::optional<T> parseNumber(const std::string& Text) {
    T Value{};
    const char* End = Text.data() + Text.size();
    auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
    if (Ec != std::errc() || Ptr != End || Text.empty()) return std::nullopt;
    return Value;
}

// A byte count with an optional k or M (binary multiples), as "64k".
std::optional<std::uint64_t> parseByteCount(std::string Text) {
    // Only one suffix character is removed, so "64k" becomes 64 * 1024 = 65536, and "k" alone
    // leaves an empty text that parseNumber refuses. A small m is no suffix and fails as part of
    // the number.
    std::uint64_t Scale = 1;
    if (!Text.empty() && (Text.back() == 'k' || Text.back() == 'K')) Scale = 1024;
    if (!Text.empty() && Text.back() == 'M') Scale = 1024 * 1024;
    if (Scale != 1) Text.pop_back();
    const auto N = parseNumber<std::uint64_t>(Text);
    // The limit of 2^40 bytes is divided by the scale before the comparison, so the product below
    // cannot overflow. With M the largest accepted number is 1048576. Zero passes here and is
    // refused by the --bytes entry.
    if (!N || *N > (std::uint64_t(1) << 40) / Scale) return std::nullopt;
    return *N * Scale;
}

// Callers dereference their optional right after the check that leads here, so this must never
// return.
[[noreturn]] void badValue(const std::string& Option, const std::string& Value,
                           const std::string& Accepted) {
    throw EOptionError(Option + ": " + quoted(Value) + " is not accepted; use " + Accepted);
}

// Tries the listed text forms first, then a plain number. Both ways leave the real rate in
// CustomBaudRate, even when BaudRate is a listed value. BaudText keeps the spelling as given, and
// is set before the checks because a throw discards the options anyway.
void setBaud(TOptions& O, const std::string& V) {
    O.BaudText = V;
    if (const auto Rate = ExactFromText<TBaudRate>(V, TextToBaudRate, BaudRateToText);
        Rate && *Rate != brCustom) {
        O.BaudRate = *Rate;
        O.CustomBaudRate = BitsPerSecond(*Rate, 0);
        return;
    }
    // A text that matched brCustom also arrives here, because a custom rate needs an actual
    // number.
    const auto N = parseNumber<int>(V);
    if (!N || *N < 50 || *N > 4000000)
        badValue("--baud", V,
                 "110, 300, 600, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 56000, 57600, "
                 "115200, 128000, 256000 or another rate from 50 to 4000000 bits per second");
    // A listed rate written differently ("0115200") still selects its own value.
    for (int I = br110; I <= br256000; ++I)
        if (BitsPerSecond(TBaudRate(I), 0) == *N) {
            // The loop above casts each integer between br110 and br256000, so the listed rates
            // must stay consecutive in the enumeration.
            O.BaudRate = TBaudRate(I);
            O.CustomBaudRate = *N;
            return;
        }
    // No listed rate is equal: 250000, for example, is stored as brCustom with 250000 beside it.
    O.BaudRate = brCustom;
    O.CustomBaudRate = *N;
}

void setDataBits(TOptions& O, const std::string& V) {
    const auto Bits = ExactFromText<TDataBits>(V, TextToDataBits, DataBitsToText);
    if (!Bits) badValue("--data-bits", V, "5, 6, 7 or 8");
    O.DataBitsText = V;
    O.DataBits = *Bits;
}

void setParity(TOptions& O, const std::string& V) {
    const auto Parity = ExactFromText<TParityBits>(V, TextToParity, ParityToText);
    if (!Parity) badValue("--parity", V, "None, Odd, Even, Mark or Space");
    O.ParityText = V;
    O.Parity = *Parity;
}

void setStopBits(TOptions& O, const std::string& V) {
    const auto Stop = ExactFromText<TStopBits>(V, TextToStopBits, StopBitsToText);
    if (!Stop) badValue("--stop-bits", V, "1, 1.5 or 2");
    O.StopBitsText = V;
    O.StopBits = *Stop;
}

void setFlow(TOptions& O, const std::string& V) {
    // "Custom" is what a port reads back for a mix of settings; it cannot be asked for.
    const auto Flow = ExactFromText<TFlowControl>(V, TextToFlowControl, FlowControlToText);
    if (!Flow || *Flow == fcCustom) badValue("--flow", V, "None, Hardware or Software");
    O.FlowText = V;
    O.Flow = *Flow;
}

// Accepted words come from PatternName, which also supplies the name in the JSON report, so the
// two cannot drift apart. A new kind has to be added to this list as well as to that switch.
void setPattern(TOptions& O, const std::string& V) {
    for (TPatternKind K : {pkCounting, pkRandom, pkAll})
        if (SameText(V, PatternName(K))) {
            O.Pattern = K;
            return;
        }
    badValue("--pattern", V, "counting, random or all");
}

void setWires(TOptions& O, const std::string& V) {
    if (SameText(V, "auto"))
        O.Wires = wmAuto;
    else if (SameText(V, "require"))
        O.Wires = wmRequire;
    else if (SameText(V, "skip"))
        O.Wires = wmSkip;
    else
        badValue("--wires", V, "auto, require or skip");
}

// Both bounds are included. Text that is no number, or does not fit T, gets the same message as
// one out of range, so "-1" for an unsigned option is answered with the permitted range.
template <class T> T number(const std::string& Option, const std::string& V, T Low, T High) {
    const auto N = parseNumber<T>(V);
    if (!N || *N < Low || *N > High)
        throw EOptionError(Option + ": " + quoted(V) +
                           " is not accepted; use a whole number from " + std::to_string(Low) +
                           " to " + std::to_string(High));
    return *N;
}

// One row of the option table. Apply gets an empty string when TakesValue is false, and reports a
// bad value by throwing.
struct TOptionDef {
    const char* Long;
    char Short; // 0: none
    bool TakesValue;
    std::function<void(TOptions&, const std::string&)> Apply;
};

const std::vector<TOptionDef>& optionDefs() {
    // Built on the first call and kept for the life of the program, which is why findOption can
    // hand out pointers into it.
    static const std::vector<TOptionDef> Defs = {
        {"--port", 'p', true,
         [](TOptions& O, const std::string& V) {
             // An empty name can arrive as "--port=", which counts as a value being given.
             if (V.empty()) throw EOptionError("--port: a port name is needed");
             O.Port = V;
         }},
        {"--baud", 'b', true, setBaud},
        {"--data-bits", 'd', true, setDataBits},
        {"--parity", 0, true, setParity},
        {"--stop-bits", 's', true, setStopBits},
        {"--flow", 'f', true, setFlow},
        {"--pattern", 0, true, setPattern},
        {"--seed", 0, true,
         [](TOptions& O, const std::string& V) {
             O.Seed = number<std::uint64_t>("--seed", V, 0, UINT64_MAX);
         }},
        {"--bytes", 'n', true,
         [](TOptions& O, const std::string& V) {
             const auto N = parseByteCount(V);
             if (!N || *N == 0)
                 throw EOptionError("--bytes: " + quoted(V) +
                                    " is not accepted; use a byte count from 1, with k or M "
                                    "for binary thousands and millions");
             O.Bytes = *N;
         }},
        {"--duration", 't', true,
         [](TOptions& O, const std::string& V) {
             // The lower bound of 1 keeps zero free to mean that no duration was asked for.
             // RunDataTest ignores the byte count once a duration is set, whichever option came
             // first.
             O.Duration = std::chrono::seconds(number<unsigned>("--duration", V, 1, 86400));
         }},
        {"--block", 0, true,
         [](TOptions& O, const std::string& V) {
             O.BlockSize = number<unsigned>("--block", V, 16, 65536);
         }},
        {"--probes", 0, true,
         [](TOptions& O, const std::string& V) {
             // Zero is allowed here, unlike for the block size or the settle time: it means that
             // no probes are sent.
             O.Probes = number<unsigned>("--probes", V, 0, 100000);
         }},
        {"--wires", 0, true, setWires},
        {"--settle", 0, true,
         [](TOptions& O, const std::string& V) {
             O.Settle = std::chrono::milliseconds(number<unsigned>("--settle", V, 1, 60000));
         }},
        {"--reopen", 0, false, [](TOptions& O, const std::string&) { O.Reopen = true; }},
        {"--json", 0, false, [](TOptions& O, const std::string&) { O.Json = true; }},
        {"--no-progress", 0, false, [](TOptions& O, const std::string&) { O.Progress = false; }},
        {"--help", 'h', false, [](TOptions& O, const std::string&) { O.Help = true; }},
        {"--version", 0, false, [](TOptions& O, const std::string&) { O.Version = true; }},
    };
    return Defs;
}

// Names must match in full: there are no abbreviated long names, and short options neither combine
// nor carry an attached value, so "-b9600" is unknown while "-b 9600" works. Null means that
// nothing matched.
const TOptionDef* findOption(const std::string& Arg) {
    for (const TOptionDef& S : optionDefs()) {
        if (Arg == S.Long) return &S;
        if (S.Short && Arg.size() == 2 && Arg[0] == '-' && Arg[1] == S.Short) return &S;
    }
    return nullptr;
}

} // namespace

// Looks at the raw arguments without parsing them, so it gives an answer even for a command line
// that ParseOptions rejects.
bool WantsJson(const std::vector<std::string>& Args) {
    for (const std::string& A : Args)
        if (A == "--json") return true;
    return false;
}

const char* PatternName(TPatternKind Kind) {
    switch (Kind) {
    case pkCounting:
        return "counting";
    case pkRandom:
        return "random";
    case pkAll:
        return "all";
    }
    // Reached only for a value that none of the cases above covers.
    return "";
}


// Expects the arguments without the program name. They are applied from left to right, so a
// repeated option overwrites its earlier value, and the first bad one ends the parse. --help and
// --version merely set a flag; the arguments after them are still checked.
TOptions ParseOptions(const std::vector<std::string>& Args) {
    TOptions O;
    for (std::size_t I = 0; I < Args.size(); ++I) {
        std::string Name = Args[I];
        std::optional<std::string> Value;
        // Only long names are split, at the first equals sign: "--port=a=b" gives the value "a=b".
        // The value has to be copied out before Name is cut short.
        if (const auto Eq = Name.find('='); Name.rfind("--", 0) == 0 && Eq != std::string::npos) {
            Value = Name.substr(Eq + 1);
            Name.resize(Eq);
        }
        const TOptionDef* Def = findOption(Name);
        if (!Def) {
            if (Name.empty() || Name[0] != '-')
                throw EOptionError(quoted(Name) + " is not an option; give the port with --port");
            throw EOptionError(Name + " is not an option; see --help for the options");
        }
        if (!Def->TakesValue) {
            // Refuses "--json=1" instead of silently dropping the text after the equals sign.
            if (Value) throw EOptionError(std::string(Def->Long) + " takes no value");
            Def->Apply(O, "");
            continue;
        }
        if (!Value) {
            if (I + 1 == Args.size())
                throw EOptionError(std::string(Def->Long) + " needs a value");
            Value = Args[++I];
        }
        Def->Apply(O, *Value);
    }
    // Has to wait until the loop is done, because the two options may come in either order and
    // either may be repeated.
    if (O.Pattern == pkAll && O.Flow == fcSoftware)
        throw EOptionError("--pattern all cannot be sent with --flow Software: the XON and XOFF "
                           "bytes control the flow; use --pattern counting or random");
    return O;
}

std::string UsageText() {
    // Everything up to the closing delimiter is printed as it stands. The defaults and ranges in
    // it are plain text, so a change to the option table or to the defaults in TOptions must be
    // repeated here by hand.
    return R"(Usage: sarnel-plugtest [options]
Tests a loop-back plug (TX-RX, RTS-CTS, DTR-DSR, DTR-DCD) and the data it returns.

Port settings, in the port's own text forms:
  -p, --port NAME        port to test: LOOPBACK (the default, the built-in simulated plug),
                         ttyUSB0, /dev/ttyUSB0, ..., or a remote port:
                         rfc2217://HOST:PORT (RFC 2217, as ser2net serves it) or
                         socket://HOST:PORT (raw TCP, data only)
  -b, --baud RATE        110 ... 256000, or another rate in bits per second (default 115200)
  -d, --data-bits N      5, 6, 7 or 8 (default 8)
      --parity P         None, Odd, Even, Mark or Space (default None)
  -s, --stop-bits N      1, 1.5 or 2 (default 1)
  -f, --flow F           None, Hardware or Software (default None)

Data test:
      --pattern P        counting, random (seeded) or all (every byte value) (default counting)
      --seed N           seed of the random pattern (default 1)
  -n, --bytes N          bytes to send, with k or M for binary thousands (default 16k)
  -t, --duration SECS    send for this many seconds instead
      --block N          bytes per sequence-numbered block, 16 to 65536 (default 256)
      --probes N         round-trip latency probes (default 32; 0 skips them)

Wires:
      --wires MODE       auto: UNSUPPORTED where the device has no modem lines (default);
                         require: that is a failure; skip: modem lines are not tested
      --settle MS        how long an input may take to follow its output (default 100)

A device that vanishes during the run (an adapter pulled out) is reported as "device lost":
      --reopen           wait for it to come back and go on with the next part of the test

Output:
      --json             the report as JSON on standard output
      --no-progress      no progress line (shown only on a terminal anyway)
  -h, --help             this text
      --version          the program's version

Exit status: 0 when every tested wire and the data passed, 1 when something failed,
2 for bad options or a port that cannot be opened (with --json, also then one JSON object,
with the error).
)";
}

} // namespace sarnel::plugtest
