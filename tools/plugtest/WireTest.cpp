/*
 * Finds out which wires of the plug are in place by driving the outputs and watching what comes
 * back. TestModemWires steps RTS and DTR through three states, records each input's level per step
 * and leaves the verdict to JudgeWire, which works from the levels alone. TestTxRx sends a short
 * pattern and goes on to BreakComesBack only when the bytes return intact. Both tests reach the
 * port through the same TPortWatch. HasModemLines and LinePaced sort ports by what their name
 * resolves to.
 */
#include "tools/plugtest/WireTest.h"

#include "platform/comm/core/DeviceName.h"
#include "tools/plugtest/Pattern.h"

#include <algorithm>

namespace sarnel::plugtest {
namespace {

// JudgeWire compares these texts with those from follows, so the spellings must stay the same in
// both.
const char* sourceName(TLineSource Source) {
    return Source == lsRTS ? "RTS" : Source == lsDTR ? "DTR" : "nothing";
}

// What an input's levels say it follows; nullptr when they fit no wiring.
const char* follows(const TInputLevels& L) {
    // An input that is on while both outputs are off follows neither, whatever its other two
    // levels are.
    if (L.BothOff) return nullptr;
    if (L.RtsOn && L.DtrOn) return "RTS and DTR";
    if (L.RtsOn) return "RTS";
    if (L.DtrOn) return "DTR";
    return nullptr;
}

std::string onOff(bool On) {
    return On ? "on" : "off";
}

struct TStep {
    bool Rts, Dtr;
};
// The order matters: TestModemWires stores step 0 as BothOff, step 1 as RtsOn and step 2 as DtrOn.
constexpr TStep Steps[] = {{false, false}, {true, false}, {false, true}};

// Sets both outputs in every step, so no level is carried over from the step before.
void drive(TSarnel& Port, TStep Step) {
    Port.BeginSettingsChange();
    Port.FlowControl().SetControlRTS(Step.Rts ? rtsEnable : rtsDisable);
    Port.FlowControl().SetControlDTR(Step.Dtr ? dtrEnable : dtrDisable);
    Port.EndSettingsChange();
}

TClock::duration lineTime(const TOptions& O, unsigned Bytes) {
    // A rate below 1 is taken as 1, which keeps the division defined. With 10-bit frames at 9600
    // bits per second, 64 bytes take 640 / 9600 s, about 67 ms.
    const double Seconds = FrameBits(O.DataBits, O.Parity, O.StopBits) * Bytes /
                           std::max(1, BitsPerSecond(O.BaudRate, O.CustomBaudRate));
    return std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(Seconds));
}

} // namespace

const std::vector<TWireSpec>& ModemWires() {
    static const std::vector<TWireSpec> Wires = {
        {"7-8", "RTS-CTS", "CTS", msCTS, lsRTS},
        {"4-6", "DTR-DSR", "DSR", msDSR, lsDTR},
        {"4-1", "DTR-DCD", "DCD", msRLSD, lsDTR},
        {"9", "RI", "RI", msRing, lsNone},
    };
    return Wires;
}

// The verdict starts as FAIL and only the passing branches change it. For the CTS wire, levels
// off, on, off mean it follows RTS and pass without a reason; off, on, on fail with "CTS follows
// RTS and DTR, expected RTS only".
TWireResult JudgeWire(const TWireSpec& Wire, const TInputLevels& L) {
    TWireResult R{Wire.Pins, Wire.Name, vdFail, {}};
    const std::string Input = Wire.Input;
    const char* Follows = follows(L);
    if (!L.BothOff && !L.RtsOn && !L.DtrOn) {
        R.Verdict = Wire.Source == lsNone ? vdPass : vdFail;
        R.Reason = Wire.Source == lsNone ? "not wired" : Input + " stuck off";
    } else if (L.BothOff && L.RtsOn && L.DtrOn) {
        R.Reason = Input + " stuck on";
    } else if (!Follows) {
        // Reached when the input was on with both outputs off but went off in another step, as an
        // inverted wire would. The reason lists all three levels.
        R.Reason = Input + " does not follow " +
                   (Wire.Source == lsNone ? "RTS or DTR" : sourceName(Wire.Source)) + ": " +
                   onOff(L.BothOff) + " with RTS and DTR off, " + onOff(L.RtsOn) +
                   " with RTS on, " + onOff(L.DtrOn) + " with DTR on";
    } else if (Wire.Source == lsNone) {
        R.Verdict = vdPass;
        R.Reason = Input + " follows " + Follows + " (some plugs wire it)";
    } else if (std::string(Follows) == sourceName(Wire.Source)) {
        R.Verdict = vdPass;
    } else {
        R.Reason = Input + " follows " + Follows + ", expected " + sourceName(Wire.Source);
        if (std::string(Follows) == "RTS and DTR") R.Reason += " only";
    }
    return R;
}

std::vector<TWireResult> TestModemWires(TPortWatch& Watch, const TOptions& O) {
    TSarnel& Port = Watch.Port();
    // Both settings are read before the first step overwrites them, so that they can be put back
    // after the last one.
    const TDTRFlowControl SavedDtr = Port.FlowControl().ControlDTR();
    const TRTSFlowControl SavedRts = Port.FlowControl().ControlRTS();
    std::vector<TInputLevels> Levels(ModemWires().size());
    for (std::size_t S = 0; S < std::size(Steps); ++S) {
        const TStep Step = Steps[S];
        drive(Port, Step);
        // The line events of a well-wired plug end the wait at once; a wire that does not
        // follow costs the settle time.
        Watch.WaitFor(
            [&](const TWatchState& W) {
                // RI is left out of the condition, since no output is expected to drive it.
                return W.Lines.Contains(msCTS) == Step.Rts && W.Lines.Contains(msDSR) == Step.Dtr &&
                       W.Lines.Contains(msRLSD) == Step.Dtr;
            },
            O.Settle);
        // The levels are read whether the wait succeeded or timed out; a wire that did not follow
        // shows up here and is judged later.
        const TModemSignals Inputs = Port.ModemSignals();
        for (std::size_t I = 0; I < ModemWires().size(); ++I) {
            const bool On = Inputs.Contains(ModemWires()[I].Signal);
            (S == 0 ? Levels[I].BothOff : S == 1 ? Levels[I].RtsOn : Levels[I].DtrOn) = On;
        }
    }
    Port.BeginSettingsChange();
    Port.FlowControl().SetControlRTS(SavedRts);
    Port.FlowControl().SetControlDTR(SavedDtr);
    Port.EndSettingsChange();

    std::vector<TWireResult> Results;
    for (std::size_t I = 0; I < ModemWires().size(); ++I)
        Results.push_back(JudgeWire(ModemWires()[I], Levels[I]));
    return Results;
}

std::vector<TWireResult> UntestedModemWires(TVerdict Verdict, const std::string& Reason) {
    std::vector<TWireResult> Results;
    for (const TWireSpec& W : ModemWires())
        Results.push_back({W.Pins, W.Name, Verdict, Reason});
    return Results;
}

TWireResult TestTxRx(TPortWatch& Watch, const TOptions& O) {
    TWireResult R{"2-3", "TX-RX", vdFail, {}};
    // Stray bytes from before (an echo still on its way) must not count.
    Watch.WaitQuiet(std::chrono::milliseconds(20) + lineTime(O, 4), std::chrono::seconds(2));
    // Reset only once the line is quiet, so that the Received count below covers the probe alone.
    Watch.ResetCounts();
    const TPattern Probe(pkCounting, 0, 256, 5 + O.DataBits, O.Flow == fcSoftware);
    std::string Bytes(8, '\0');
    Probe.Fill(0, reinterpret_cast<std::uint8_t*>(Bytes.data()), Bytes.size());
    const auto Written = static_cast<std::size_t>(Watch.Port().WriteText(Bytes));
    // A short write ends the test as FAIL at once, without waiting for the bytes that did go out.
    if (Written < Bytes.size()) {
        R.Reason = "only " + std::to_string(Written) +
                   " of 8 bytes could be sent: flow control holds the line";
        return R;
    }
    // The wait ends with the eighth byte. The line time in its limit is for slow ports: 64 frames
    // of 10 bits at 300 bits per second take about 2.1 s, far beyond the fixed 500 ms.
    Watch.WaitFor([&](const TWatchState& W) { return W.Received >= Bytes.size(); },
                  std::chrono::milliseconds(500) + O.Settle + lineTime(O, 64));
    const TWatchState W = Watch.Snapshot();
    if (W.Received == 0) {
        R.Reason = "nothing came back on RX";
        return R;
    }
    // Something came back, so the wire is there; what the data test will find is hinted at.
    R.Verdict = vdPass;
    // From here on the verdict stays PASS and only a note is added. The checks run from short to
    // changed to break, so a break is sent only when exactly the probe bytes came back.
    const std::string Back(W.Recent.begin(), W.Recent.end());
    if (Back.size() < Bytes.size())
        R.Reason = "only " + std::to_string(Back.size()) + " of 8 bytes came back";
    else if (Back != Bytes)
        R.Reason = "the bytes come back changed (speed or frame?)";
    else if (HasModemLines(O.Port) && !BreakComesBack(Watch, O)) // a pty has no break
        R.Reason = "no break came back (the device may not report breaks)";
    return R;
}

bool BreakComesBack(TPortWatch& Watch, const TOptions& O) {
    // Long enough for any receiver to tell it from a byte of zeros.
    const auto Length = std::max<TClock::duration>(std::chrono::milliseconds(20), lineTime(O, 3));
    // Rounded up, as SendBreak takes whole milliseconds and rounding down could fall below the
    // wanted length. Three 10-bit frames at 300 bits per second give 100 ms; at 115200 they take
    // under 1 ms and the 20 ms minimum applies.
    const auto Ms = std::chrono::ceil<std::chrono::milliseconds>(Length);
    Watch.ResetCounts();
    // Taken before the break is sent, so the end computed below holds whether SendBreak returns at
    // once or only after the break.
    const auto Sent = TClock::now();
    Watch.Port().SendBreak(static_cast<int>(Ms.count()));
    const bool Back = Watch.WaitFor([](const TWatchState& W) { return W.Errors.Break > 0; },
                                    Ms + std::chrono::milliseconds(500) + O.Settle);
    // Nothing is sent until the line has left its break and a frame has passed.
    const auto Over = Sent + Ms + lineTime(O, 1) + std::chrono::milliseconds(1);
    // The condition is never true, so this waits out the time that is left. It matters when the
    // break is reported before the line has left it.
    if (TClock::now() < Over)
        Watch.WaitFor([](const TWatchState&) { return false; }, Over - TClock::now());
    return Back;
}

// Simulated and remote ports count as having lines without a further look, and an invalid name as
// having none. Only a local path goes on to the check made per system.
bool HasModemLines(const std::string& Port) {
    const win::ResolvedName Name = win::ResolveDeviceName(Port);
    switch (Name.Kind) {
    case win::NameKind::Loop:
    case win::NameKind::Remote:
        return true;
    case win::NameKind::Invalid:
        return false;
    case win::NameKind::Path:
        break;
    }
    return LocalPortHasModemLines(Name.Name);
}

// Remote ports are ruled out first, because HasModemLines answers true for them.
bool LinePaced(const std::string& Port) {
    return win::ResolveDeviceName(Port).Kind != win::NameKind::Remote && HasModemLines(Port);
}

} // namespace sarnel::plugtest
