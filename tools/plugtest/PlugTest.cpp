#include "tools/plugtest/PlugTest.h"

#include "platform/comm/Errors.h"
#include "serial/SarnelError.h"
#include "serial/TextForms.h"
#include "tools/plugtest/Pattern.h"
#include "tools/plugtest/Report.h"
#include "tools/plugtest/WireTest.h"

#include <algorithm>
#include <cmath>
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

std::string speedText(TSarnel& Port) {
    if (Port.BaudRate() == brCustom) return std::to_string(Port.CustomBaudRate());
    return BaudRateToText(Port.BaudRate());
}

std::string flowText(TSarnel& Port) {
    const TComFlowControl& F = Port.FlowControl();
    return FlowControlToText(F.FlowControl()) + " (RTS " + RTSControlToText(F.ControlRTS()) +
           ", DTR " + DTRControlToText(F.ControlDTR()) + ", CTS flow " +
           BooleanToText(F.OutCTSFlow()) + ", XON/XOFF " +
           BooleanToText(F.XonXoffIn() && F.XonXoffOut()) + ")";
}

template <class T, class F> std::string answer(const std::optional<T>& Value, F&& Text) {
    return Value ? Text(*Value) : std::string("no answer");
}

std::vector<TSettingRow> settingRows(TSarnel& Port, const TOptions& O,
                                     const TConfirmedSettings& C) {
    std::vector<TSettingRow> Rows{
        {"port", O.Port, Port.Port()},
        {"speed", O.BaudText, speedText(Port)},
        {"data bits", O.DataBitsText, DataBitsToText(Port.DataBits())},
        {"parity", O.ParityText,
         ParityToText(Port.Parity().Bits()) + (Port.Parity().Check() ? " (checked)" : "")},
        {"stop bits", O.StopBitsText, StopBitsToText(Port.StopBits())},
        {"flow control", O.FlowText, flowText(Port)},
    };
    if (!C.Remote) return Rows;
    Rows[0].Confirmed = "connected";
    Rows[1].Confirmed = answer(C.BaudRate, [](int V) { return std::to_string(V); });
    Rows[2].Confirmed = answer(C.DataBits, DataBitsToText);
    Rows[3].Confirmed = answer(C.Parity, ParityToText);
    Rows[4].Confirmed = answer(C.StopBits, StopBitsToText);
    Rows[5].Confirmed = answer(C.FlowControl, FlowControlToText);
    return Rows;
}

bool wirePassed(const TWireResult& W, TWireMode Mode) {
    return W.Verdict == vdPass || W.Verdict == vdSkipped ||
           (W.Verdict == vdUnsupported && Mode != wmRequire);
}

} // namespace

TReport RunPlugTest(const TOptions& O, const TProgress& Progress) {
    TReport R;
    R.Port = O.Port;
    TPortWatch Watch;
    TSarnel& Port = Watch.Port();
    ConfigurePort(Port, O);
    try {
        Port.OpenPort();
    } catch (const ESarnel& E) {
        const char* Text = win::WinErrorText(static_cast<win::DWORD>(E.SystemErrorCode()));
        throw EPortError("cannot open " + O.Port + ": " + E.what() + (*Text ? ": " : "") + Text);
    } catch (const std::exception& E) {
        throw EPortError("cannot open " + O.Port + ": " + E.what());
    }
    TConfirmedSettings Confirmed;
    try {
        Confirmed = Port.ConfirmedSettings();
    } catch (const std::exception& E) {
        Port.ClosePort();
        throw EPortError("cannot read the settings of " + O.Port + ": " + E.what());
    }
    R.Settings = settingRows(Port, O, Confirmed);

    try {
        const TWireResult TxRx = TestTxRx(Watch, O);
        R.Wires.push_back(TxRx);
        std::vector<TWireResult> Modem;
        if (O.Wires == wmSkip)
            Modem = UntestedModemWires(vdSkipped, "not tested (--wires skip)");
        else if (Confirmed.Remote && !Confirmed.ModemControl)
            Modem = UntestedModemWires(vdUnsupported, "the far end does not set DTR and RTS");
        else if (!Confirmed.Remote && !HasModemLines(O.Port))
            Modem = UntestedModemWires(vdUnsupported, "the device has no modem lines");
        else
            Modem = TestModemWires(Watch, O);
        R.Wires.insert(R.Wires.end(), Modem.begin(), Modem.end());

        if (TxRx.Verdict == vdPass) {
            R.Data = RunDataTest(Watch, O, Progress);
            R.Data.Latency = MeasureLatency(Watch, O);
            R.Data.Reason = DataFailure(R.Data);
            R.Data.Verdict = R.Data.Reason.empty() ? vdPass : vdFail;
        } else {
            R.Data.Verdict = vdFail;
            R.Data.Reason = "not run: nothing comes back on the TX-RX wire";
        }
    } catch (const std::exception& E) {
        // A port that fails under the test (a vanished adapter) is a failed test, reported.
        R.Data.Verdict = vdFail;
        R.Data.Reason = std::string("the port failed: ") + E.what();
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
        Err << "sarnel-plugtest: " << E.what() << "\nTry 'sarnel-plugtest --help'.\n";
        return 2;
    }
    if (O.Help) {
        Out << UsageText();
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
        Err << "sarnel-plugtest: " << E.what() << "\n";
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
