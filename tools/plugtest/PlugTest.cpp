#include "tools/plugtest/PlugTest.h"

#include "serial/SarnelError.h"
#include "serial/TextForms.h"
#include "tools/plugtest/Pattern.h"
#include "tools/plugtest/Report.h"
#include "tools/plugtest/WireTest.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>

namespace sarnel::plugtest {
namespace {

// Room for about a quarter second of line time, so a writer that pauses briefly never lets
// the line go idle; even, as the port wants its sizes.
int outputQueueSize(const TOptions& O) {
    const int Rate = BitsPerSecond(O.BaudRate, O.CustomBaudRate);
    const int Size = std::clamp(Rate / 40, 1024, 65536);
    return Size & ~1;
}

} // namespace

void ConfigurePort(TSarnel& Port, const TOptions& O) {
    Port.SetPort(O.Port);
    Port.SetBaudRate(O.BaudRate);
    Port.SetCustomBaudRate(O.CustomBaudRate);
    Port.SetDataBits(O.DataBits);
    Port.SetStopBits(O.StopBits);
    Port.Parity().SetBits(O.Parity);
    Port.Parity().SetCheck(O.Parity != prNone);
    Port.FlowControl().SetFlowControl(O.Flow);
    // A whole second of input at 256000 baud: the event thread is never the bottleneck.
    Port.Buffer().SetInputSize(65536);
    Port.Buffer().SetOutputSize(outputQueueSize(O));
    // A write held by flow control ends after about twice its line time plus a second, so a
    // held line fails the run instead of stalling it.
    const double FrameMs = FrameBits(O.DataBits, O.Parity, O.StopBits) * 1000.0 /
                           std::max(1, BitsPerSecond(O.BaudRate, O.CustomBaudRate));
    Port.Timeouts().SetWriteTotalMultiplier(static_cast<int>(std::ceil(2 * FrameMs)));
    Port.Timeouts().SetWriteTotalConstant(1000);
}

namespace {

constexpr const char* kDeviceLost = "device lost";
// How long a failed call waits for the loss notice that explains it: the event thread posts
// it as soon as the device is gone.
constexpr std::chrono::milliseconds kLossNotice{500};

// What the device holds; where that is not what the port asked for, both ("7 → 8 (device)").
std::string heldText(const std::string& Asked, const std::string& Device) {
    return Asked == Device ? Device : Asked + " \u2192 " + Device + " (device)";
}

std::string flowText(TSarnel& Port, const std::optional<TDeviceLineSettings>& Device) {
    const TComFlowControl& F = Port.FlowControl();
    const bool Cts = F.OutCTSFlow() || F.ControlRTS() == rtsHandshake;
    const bool XonXoff = F.XonXoffIn() && F.XonXoffOut();
    const std::string CtsText = BooleanToText(Cts);
    const std::string XonXoffText = BooleanToText(XonXoff);
    return FlowControlToText(F.FlowControl()) + " (RTS " + RTSControlToText(F.ControlRTS()) +
           ", DTR " + DTRControlToText(F.ControlDTR()) + ", CTS flow " +
           (Device ? heldText(CtsText, BooleanToText(Device->CTSFlow)) : CtsText) + ", XON/XOFF " +
           (Device ? heldText(XonXoffText, BooleanToText(Device->XonXoffIn && Device->XonXoffOut))
                   : XonXoffText) +
           ")";
}

// The flow control a device holds, as the port's setting would name it.
std::string heldFlow(const TDeviceLineSettings& D) {
    const bool XonXoff = D.XonXoffIn && D.XonXoffOut;
    const TFlowControl Flow = D.CTSFlow == XonXoff ? (D.CTSFlow ? fcCustom : fcNone)
                              : D.CTSFlow          ? fcHardware
                                                   : fcSoftware;
    return FlowControlToText(Flow);
}

template <class T, class F> std::optional<std::string> textOf(const std::optional<T>& V, F&& Text) {
    return V ? std::optional<std::string>(Text(*V)) : std::nullopt;
}

// The "set" column: read back from the open device, each difference from what the port
// asked for marked; on a remote port also what the far end answered. For the JSON report, what
// the port requested, what the device holds and whether the device's own word says so.
std::vector<TSettingRow> settingRows(TSarnel& Port, const TOptions& O,
                                     const TConfirmedSettings& C) {
    const auto Device = Port.DeviceLineSettings();
    const auto held = [&](auto Text) { return textOf(Device, Text); };
    std::vector<TSettingRow> Rows;
    // Held: the device's value, where it was read back; Answer: a remote far end's.
    const auto add = [&](const char* Name, const char* Key, const std::string& Asked,
                         const std::string& Requested, const std::optional<std::string>& Held,
                         const std::optional<std::string>& Answer, std::string Set) {
        TSettingRow Row{Name, Asked, std::move(Set)};
        Row.Key = Key;
        Row.Requested = Requested;
        Row.Device = Held;
        Row.Confirmed = C.Remote ? Answer.has_value() : Held.has_value();
        if (C.Raw)
            Row.FarEnd = "not applicable (raw TCP)";
        else if (C.Remote)
            Row.FarEnd = Answer.value_or("no answer");
        Rows.push_back(std::move(Row));
    };
    const auto column = [](const std::string& Requested, const std::optional<std::string>& Held) {
        return Held ? heldText(Requested, *Held) : Requested;
    };

    add("port", "port", O.Port, O.Port, Port.Port(), std::string("connected"), Port.Port());
    if (C.Remote) Rows.back().FarEnd = "connected";

    const std::string Speed = std::to_string(BitsPerSecond(Port.BaudRate(), Port.CustomBaudRate()));
    const auto HeldSpeed =
        held([](const TDeviceLineSettings& D) { return std::to_string(D.BaudRate); });
    add("speed", "speed", O.BaudText, Speed, HeldSpeed,
        textOf(C.BaudRate, [](int V) { return std::to_string(V); }), column(Speed, HeldSpeed));

    const std::string Bits = DataBitsToText(Port.DataBits());
    const auto HeldBits =
        held([](const TDeviceLineSettings& D) { return DataBitsToText(D.DataBits); });
    add("data bits", "data_bits", O.DataBitsText, Bits, HeldBits,
        textOf(C.DataBits, DataBitsToText), column(Bits, HeldBits));

    const std::string Parity = ParityToText(Port.Parity().Bits());
    const auto HeldParity =
        held([](const TDeviceLineSettings& D) { return ParityToText(D.Parity); });
    add("parity", "parity", O.ParityText, Parity, HeldParity, textOf(C.Parity, ParityToText),
        column(Parity, HeldParity) + (Port.Parity().Check() ? " (checked)" : ""));

    const std::string Stop = StopBitsToText(Port.StopBits());
    const auto HeldStop =
        held([](const TDeviceLineSettings& D) { return StopBitsToText(D.StopBits); });
    add("stop bits", "stop_bits", O.StopBitsText, Stop, HeldStop,
        textOf(C.StopBits, StopBitsToText), column(Stop, HeldStop));

    add("flow control", "flow_control", O.FlowText,
        FlowControlToText(Port.FlowControl().FlowControl()), held(heldFlow),
        textOf(C.FlowControl, FlowControlToText), flowText(Port, Device));
    return Rows;
}

// The component's message, with the system's reason where it gave one.
std::string reasonOf(const std::exception& E) {
    const auto* Ours = dynamic_cast<const Exception*>(&E);
    return Ours ? Ours->Reason() : std::string();
}

bool wirePassed(const TWireResult& W, TWireMode Mode) {
    return W.Verdict == vdPass || W.Verdict == vdSkipped ||
           (W.Verdict == vdUnsupported && Mode != wmRequire);
}

} // namespace

TLatency LatencyAfter(const TDataResult& Data, TPortWatch& Watch, const TOptions& O) {
    // Probes into a port that stopped taking bytes would only wait out their time.
    if (!Data.Stalled || !O.Probes) return MeasureLatency(Watch, O);
    TLatency L;
    L.Skipped = "the port did not take the data";
    return L;
}

TReport RunPlugTest(const TOptions& O, const TProgress& Progress) {
    TReport R;
    R.Port = O.Port;
    TPortWatch Watch;
    TSarnel& Port = Watch.Port();
    ConfigurePort(Port, O);
    Port.SetAutoReopen(O.Reopen);
    try {
        Port.OpenPort();
    } catch (const std::exception& E) {
        throw EPortError("cannot open " + O.Port + ": " + E.what(), reasonOf(E));
    }
    TConfirmedSettings Confirmed;
    try {
        Confirmed = Port.ConfirmedSettings();
    } catch (const std::exception& E) {
        Port.ClosePort();
        throw EPortError("cannot read the settings of " + O.Port + ": " + E.what(), reasonOf(E));
    }
    R.Settings = settingRows(Port, O, Confirmed);

    // Each part of the test; one that the device's loss ended says so, and the rest is not
    // run unless --reopen waits for the device to come back.
    const auto part = [&](const std::function<void()>& Run, const std::function<void()>& Lost) {
        if (R.DeviceLost && !O.Reopen) return Lost();
        try {
            Run();
        } catch (const std::exception&) {
            if (!Watch.AwaitLoss(kLossNotice)) throw;
            // Nothing arrives from a lost device; what the reopened one sends belongs to
            // the next part, not to the one the loss ended.
            Watch.AttachChecker(nullptr);
        }
        if (!Watch.AwaitLoss(TClock::duration::zero())) return;
        R.DeviceLost = true;
        Lost();
        if (O.Reopen) Watch.AwaitReturn();
    };
    try {
        TWireResult TxRx;
        part([&] { TxRx = TestTxRx(Watch, O); },
             [&] {
                 TxRx = {"2-3", "TX-RX", vdFail, kDeviceLost};
             });
        R.Wires.push_back(TxRx);
        std::vector<TWireResult> Modem;
        part(
            [&] {
                if (O.Wires == wmSkip)
                    Modem = UntestedModemWires(vdSkipped, "not tested (--wires skip)");
                else if (Confirmed.Remote && !Confirmed.ModemControl)
                    Modem =
                        UntestedModemWires(vdUnsupported, "the far end does not set DTR and RTS");
                else if (!Confirmed.Remote && !HasModemLines(O.Port))
                    Modem = UntestedModemWires(vdUnsupported, "the device has no modem lines");
                else
                    Modem = TestModemWires(Watch, O);
            },
            [&] { Modem = UntestedModemWires(vdFail, kDeviceLost); });
        R.Wires.insert(R.Wires.end(), Modem.begin(), Modem.end());

        const auto dataLost = [&] {
            R.Data.Verdict = vdFail;
            R.Data.Reason = kDeviceLost;
        };
        if (TxRx.Verdict == vdPass) {
            part(
                [&] {
                    R.Data = RunDataTest(Watch, O, Progress);
                    // Nothing paces a pty's bytes, and a remote port's cross the network
                    // first: their rates are no share of a line rate.
                    R.Data.Throughput.Paced = LinePaced(O.Port);
                },
                dataLost);
            const bool DataLost = R.Data.Reason == kDeviceLost;
            part([&] { R.Data.Latency = LatencyAfter(R.Data, Watch, O); }, dataLost);
            if (!DataLost && R.Data.Reason != kDeviceLost) {
                R.Data.Reason = DataFailure(R.Data);
                R.Data.Verdict = R.Data.Reason.empty() ? vdPass : vdFail;
            } else {
                dataLost();
            }
        } else {
            R.Data.Verdict = vdFail;
            R.Data.Reason =
                R.DeviceLost ? kDeviceLost : "not run: nothing comes back on the TX-RX wire";
        }
    } catch (const std::exception& E) {
        // A port that fails under the test is a failed test, reported.
        R.Data.Verdict = vdFail;
        const std::string Why = reasonOf(E);
        R.Data.Reason =
            std::string("the port failed: ") + E.what() + (Why.empty() ? "" : " (" + Why + ")");
    }
    Port.ClosePort();

    bool Passed = R.Data.Verdict == vdPass;
    for (const TWireResult& W : R.Wires)
        Passed = Passed && wirePassed(W, O.Wires);
    R.Verdict = Passed ? vdPass : vdFail;
    R.ExitStatus = Passed ? 0 : 1;
    return R;
}

int PlugTestMain(const std::vector<std::string>& Args, std::ostream& Out, std::ostream& Err,
                 std::ostream* ProgressTo) {
    TOptions O;
    try {
        O = ParseOptions(Args);
    } catch (const EOptionError& E) {
        if (WantsJson(Args)) WriteJsonError(Out, E.what(), "");
        Err << "sarnel-plugtest: " << E.what() << "\nTry 'sarnel-plugtest --help'.\n";
        return 2;
    }
    if (O.Help) {
        Out << UsageText();
        return 0;
    }
    if (O.Version) {
        Out << "sarnel-plugtest " << SARNEL_VERSION << "\n";
        return 0;
    }
    TProgress Progress;
    if (O.Progress && ProgressTo)
        Progress = [&, Total = O.Bytes, Timed = O.Duration.count() != 0](std::uint64_t Sent,
                                                                         std::uint64_t Received) {
            *ProgressTo << "\r  data: sent " << Sent;
            if (!Timed) *ProgressTo << " of " << Total;
            *ProgressTo << " bytes, received " << Received << "   " << std::flush;
        };
    TReport R;
    try {
        R = RunPlugTest(O, Progress);
    } catch (const EPortError& E) {
        if (Progress) *ProgressTo << "\r\033[K" << std::flush;
        if (O.Json) WriteJsonError(Out, E.what(), E.Reason());
        Err << "sarnel-plugtest: " << E.what() << "\n";
        if (!E.Reason().empty()) Err << "sarnel-plugtest: " << E.Reason() << "\n";
        return 2;
    }
    if (Progress) *ProgressTo << "\r\033[K" << std::flush;
    if (O.Json)
        WriteJsonReport(Out, R);
    else
        WriteTextReport(Out, R);
    return R.ExitStatus;
}

} // namespace sarnel::plugtest
