/*
 * Checks how a port's settings turn into SetupComm, SetCommState and SetCommTimeouts calls on a
 * simulated plug, and when those calls are made. Tests drive the port through its setters, then
 * compare two records: the port's own log of applies that reached the device, and the plug's call
 * counts with the last values it received. Opening a port applies settings too, so most tests
 * first open it and empty the log. The later tests cover batches, rejected values, and changes of
 * sync method, device and connection state.
 */
#include "platform/comm/Comm.h"
#include "tests/serial/PortFixture.h"

namespace sarnel::test {
namespace {

using Strings = std::vector<std::string>;

// Logs each apply operation that reaches the device.
class TApplyLogPort : public TTestPort {
public:
    using TTestPort::TTestPort;
    // Entries stand in call order, so comparing the whole list checks both which groups were sent
    // and their sequence.
    Strings Applied;

    void ApplyBufferSizes() override {
        record("buffer", [this] { TTestPort::ApplyBufferSizes(); });
    }
    void ApplyLineSettings() override {
        record("line", [this] { TTestPort::ApplyLineSettings(); });
    }
    void ApplyTimeoutSettings() override {
        record("timeouts", [this] { TTestPort::ApplyTimeoutSettings(); });
    }

private:
    // An apply operation may run without touching the device, for instance inside a batch, so the
    // call alone proves nothing. The device call count is taken before and after, and only a
    // difference is logged. If Apply throws, the entry is skipped as well.
    template <class F> void record(const char* What, F Apply) {
        // Counts come from the plug named PlugName only, so applies made after the port moves to
        // another device leave no entry.
        const win::LoopControl& Plug = win::LoopControl::For(PlugName);
        const unsigned Before = deviceCalls(Plug);
        Apply();
        if (deviceCalls(Plug) != Before) Applied.push_back(What);
    }
    // One sum serves all three operations, since record() looks only for a change and takes the
    // name of the operation from its caller.
    static unsigned deviceCalls(const win::LoopControl& Plug) {
        return Plug.CallCount("SetupComm") + Plug.CallCount("SetCommState") +
               Plug.CallCount("SetCommTimeouts");
    }
};

class ConfigurationTest : public PortTest {
protected:
    ConfigurationTest() {
        Port.SetPort(PlugName);
        Port.SetEvents({});
    }
    // Drops the entries that opening itself logs, but not the plug's call counts. Tests that count
    // calls must therefore allow for those made by the open.
    void Open() {
        Port.OpenPort();
        Port.Applied.clear();
    }
    unsigned States() const { return Plug.CallCount("SetCommState"); }

    TApplyLogPort Port{nullptr};
};

TEST_F(ConfigurationTest, NewPortSendsBinaryOnlyAndItsDefaults) {
    Port.OpenPort();
    EXPECT_EQ(Port.Applied, (Strings{"buffer", "line", "timeouts"}));
    const win::DCB Dcb = Plug.LastDCB();
    EXPECT_EQ(Dcb.DCBlength, 28u);
    EXPECT_EQ(Dcb.Flags, 0x0001u);
    EXPECT_EQ(Dcb.BaudRate, 9600u);
    EXPECT_EQ(Dcb.ByteSize, 8);
    EXPECT_EQ(Dcb.Parity, win::NOPARITY);
    EXPECT_EQ(Dcb.StopBits, win::ONESTOPBIT);
    // Both limits are a quarter of the input queue size: 1024 / 4 = 256.
    EXPECT_EQ(Dcb.XonLim, 256);
    EXPECT_EQ(Dcb.XoffLim, 256);
    EXPECT_EQ(Dcb.XonChar, '\x11');
    EXPECT_EQ(Dcb.XoffChar, '\x13');
    EXPECT_EQ(Dcb.ErrorChar, '\0');
    EXPECT_EQ(Dcb.EofChar, '\0');
    EXPECT_EQ(Dcb.EvtChar, '\0');
    const win::COMMTIMEOUTS T = Plug.LastTimeouts();
    // With both read totals at zero, a maximal interval makes a read return at once with the bytes
    // already received.
    EXPECT_EQ(T.ReadIntervalTimeout, win::MAXDWORD);
    EXPECT_EQ(T.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(T.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(T.WriteTotalTimeoutMultiplier, 100u);
    EXPECT_EQ(T.WriteTotalTimeoutConstant, 1000u);
    EXPECT_EQ(Plug.LastQueueSizes().In, 1024u);
    EXPECT_EQ(Plug.LastQueueSizes().Out, 1024u);
}

// The flag word is the sum of binary mode 0x0001, DTR enabled 0x0010 and null discarding 0x0800.
TEST_F(ConfigurationTest, MainWindowSettingsGiveFlagWord0x0811) {
    Port.SetBaudRate(br1200);
    Port.SetDiscardNull(true);
    Port.FlowControl().SetControlDTR(dtrEnable);
    Port.OpenPort();
    EXPECT_EQ(Plug.LastDCB().Flags, 0x0811u);
    EXPECT_EQ(Plug.LastDCB().BaudRate, 1200u);
}

TEST_F(ConfigurationTest, EachSettingReachesItsPlaceInTheControlBlock) {
    Open();
    struct Case {
        const char* What;
        std::function<void(TCustomSarnel&)> Set;
        std::function<bool(const win::DCB&)> Holds;
    };
    // The cases run in order on one open port and their settings add up. Replace expects 0x0403
    // because parity checking (0x0002) is still on from Check, joined by binary mode (0x0001) and
    // replacement (0x0400). Software follows Hardware so that its mask 0x3304 also shows the CTS
    // and RTS bits (0x2004) cleared again. Later cases mask out the bits they don't set, so a case
    // that is moved or added can change what its neighbours see.
    const Case Cases[] = {
        {"Check", [](auto& P) { P.Parity().SetCheck(true); },
         [](auto& D) { return D.Flags == 0x0003; }},
        {"Replace",
         [](auto& P) {
             P.Parity().SetReplace(true);
             P.Parity().SetReplaceChar('?');
         },
         [](auto& D) { return D.Flags == 0x0403 && D.ErrorChar == '?'; }},
        {"Bits", [](auto& P) { P.Parity().SetBits(prSpace); },
         [](auto& D) { return D.Parity == win::SPACEPARITY; }},
        {"Hardware", [](auto& P) { P.FlowControl().SetFlowControl(fcHardware); },
         [](auto& D) { return (D.Flags & 0x3004) == 0x2004; }},
        {"Software", [](auto& P) { P.FlowControl().SetFlowControl(fcSoftware); },
         [](auto& D) { return (D.Flags & 0x3304) == 0x0300; }},
        {"DSR",
         [](auto& P) {
             // Output flow on DSR is bit 0x0008 and DSR sensitivity is 0x0040, together 0x0048.
             P.FlowControl().SetOutDSRFlow(true);
             P.FlowControl().SetDSRSensitivity(true);
         },
         [](auto& D) { return (D.Flags & 0x0048) == 0x0048; }},
        {"DTR", [](auto& P) { P.FlowControl().SetControlDTR(dtrHandshake); },
         [](auto& D) { return (D.Flags & 0x0030) == 0x0020; }},
        {"Toggle", [](auto& P) { P.FlowControl().SetControlRTS(rtsToggle); },
         [](auto& D) { return (D.Flags & 0x3000) == 0x3000; }},
        {"TxContinue", [](auto& P) { P.FlowControl().SetTxContinueOnXoff(true); },
         [](auto& D) { return (D.Flags & 0x0080) != 0; }},
        {"Chars",
         [](auto& P) {
             P.FlowControl().SetXonChar('a');
             P.FlowControl().SetXoffChar('b');
         },
         [](auto& D) { return D.XonChar == 'a' && D.XoffChar == 'b'; }},
        {"Frame",
         [](auto& P) {
             P.SetDataBits(dbSeven);
             P.SetStopBits(sbTwoStopBits);
         },
         [](auto& D) { return D.ByteSize == 7 && D.StopBits == win::TWOSTOPBITS; }},
        {"EventChar", [](auto& P) { P.SetEventChar('\r'); },
         [](auto& D) { return D.EvtChar == '\r' && (D.Flags & 0x4000) == 0; }},
        {"InputSize",
         [](auto& P) {
             P.Buffer().SetInputSize(1000);
             // XonLim and XoffLim travel in the control block, not with the queue sizes, so the
             // line settings are applied again to carry the new limits: 1000 / 4 = 250.
             P.ApplyLineSettings();
         },
         [](auto& D) { return D.XonLim == 250 && D.XoffLim == 250; }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        C.Set(Port);
        // A failed case doesn't stop the loop; the trace names it and the flags are printed in hex
        // to match the masks above.
        EXPECT_TRUE(C.Holds(Plug.LastDCB())) << std::hex << Plug.LastDCB().Flags;
    }
}

// Without parity checking, both the replacement flag and the character are held back, although the
// port has them stored.
TEST_F(ConfigurationTest, ReplaceReachesTheDeviceOnlyWithCheck) {
    Port.Parity().SetReplace(true);
    Port.Parity().SetReplaceChar('#');
    Port.OpenPort();
    EXPECT_EQ(Plug.LastDCB().Flags, 0x0001u);
    EXPECT_EQ(Plug.LastDCB().ErrorChar, '\0');
}

TEST_F(ConfigurationTest, CustomSpeedOnlyWithBrCustom) {
    Port.SetCustomBaudRate(12345);
    Port.OpenPort();
    EXPECT_EQ(Plug.LastDCB().BaudRate, 9600u);
    // The stored custom speed needs no second call: switching to brCustom is the change that sends
    // it.
    Port.SetBaudRate(brCustom);
    EXPECT_EQ(Plug.LastDCB().BaudRate, 12345u);
}

TEST_F(ConfigurationTest, SettersApplyOnceAndOnlyOnChange) {
    Open();
    const unsigned Start = States();
    Port.SetBaudRate(br19200);
    EXPECT_EQ(States(), Start + 1);
    EXPECT_EQ(Plug.LastDCB().BaudRate, 19200u);
    // These four calls repeat the value just set or a default, so the count must stay where it
    // was.
    Port.SetBaudRate(br19200);
    Port.SetDataBits(dbEight);
    Port.Parity().SetBits(prNone);
    Port.FlowControl().SetXonChar('\x11');
    EXPECT_EQ(States(), Start + 1);

    const TComParity Equal; // equal values, still applied
    Port.SetParity(Equal);
    EXPECT_EQ(States(), Start + 2);
    Port.FlowControl().SetFlowControl(fcCustom); // the composite always applies
    EXPECT_EQ(States(), Start + 3);

    Port.Timeouts().SetReadInterval(-1);
    Port.Buffer().SetInputSize(1024);
    // The single call of each kind comes from opening the port; -1 and 1024 were already the
    // current values.
    EXPECT_EQ(Plug.CallCount("SetCommTimeouts"), 1u);
    EXPECT_EQ(Plug.CallCount("SetupComm"), 1u);
    Port.Buffer().SetInputSize(1025); // stored as 1024, but a change of the given value
    EXPECT_EQ(Plug.CallCount("SetupComm"), 2u);
    // A setting of -1 reaches the device as the largest 32-bit value.
    Port.Timeouts().SetWriteTotalConstant(-1);
    EXPECT_EQ(Plug.LastTimeouts().WriteTotalTimeoutConstant, win::MAXDWORD);
}

TEST_F(ConfigurationTest, ObjectSettersCopyIntoThePortsOwnObjects) {
    Open();
    TComTimeouts Timeouts;
    Timeouts.SetReadTotalConstant(250);
    Port.SetTimeouts(Timeouts);
    EXPECT_EQ(Port.Timeouts().ReadTotalConstant(), 250);
    // Only the values are copied; the port's object keeps its own owner.
    EXPECT_EQ(Port.Timeouts().OwnerPort(), &Port);
    EXPECT_EQ(Plug.LastTimeouts().ReadTotalTimeoutConstant, 250u);

    TComBuffer Buffer;
    Buffer.SetOutputSize(4096);
    Port.SetBuffer(Buffer);
    EXPECT_EQ(Plug.LastQueueSizes().Out, 4096u);

    TComFlowControl Flow;
    Flow.SetControlDTR(dtrEnable);
    Port.SetFlowControl(Flow);
    EXPECT_EQ(Plug.LastDCB().Flags, 0x0011u);
    // Outside a batch, each object setter applies just its own group at once, so the log follows
    // the calls.
    EXPECT_EQ(Port.Applied, (Strings{"timeouts", "buffer", "line"}));
}

TEST_F(ConfigurationTest, RejectedSettingStaysStoredForTheNextApply) {
    Open();
    Plug.FailNext("SetCommState", win::ERROR_INVALID_PARAMETER);
    try {
        Port.SetBaudRate(br57600);
        FAIL() << "applied";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.FailureCode(), ErrSetCommState);
        EXPECT_EQ(E.SystemErrorCode(), 87);
    }
    // A rejected value isn't rolled back. The next line setting to change sends the whole control
    // block, and 57600 goes with it.
    EXPECT_EQ(Port.BaudRate(), br57600);
    Port.SetDiscardNull(true);
    EXPECT_EQ(Plug.LastDCB().BaudRate, 57600u);
}

TEST_F(ConfigurationTest, NestedBatchesApplyOnceInOrderAtTheOutermostEnd) {
    Open();
    Port.BeginSettingsChange();
    Port.BeginSettingsChange();
    Port.SetBaudRate(br38400);
    Port.Parity().SetCheck(true);
    Port.Timeouts().SetReadInterval(10);
    Port.Buffer().SetInputSize(512);
    // The inner end only lowers the depth; the device sees nothing until the outer one.
    Port.EndSettingsChange();
    EXPECT_TRUE(Port.Applied.empty());
    Port.EndSettingsChange();
    // The order is fixed and doesn't follow the setters, which changed the buffer last.
    EXPECT_EQ(Port.Applied, (Strings{"buffer", "line", "timeouts"}));
    EXPECT_EQ(Plug.LastDCB().BaudRate, 38400u);
    EXPECT_EQ(Plug.LastDCB().XonLim, 128);
    EXPECT_EQ(Plug.LastTimeouts().ReadIntervalTimeout, 10u);

    Port.Applied.clear();
    Port.EndSettingsChange(); // without a begin
    // A stray end must leave the depth at zero; at -1, the next begin would only bring it back to
    // 0.
    EXPECT_EQ(Port.BatchDepth(), 0);
    EXPECT_TRUE(Port.Applied.empty());
}

TEST_F(ConfigurationTest, FailedApplyAtTheEndStillEndsTheBatch) {
    Open();
    Port.BeginSettingsChange();
    Port.SetBaudRate(br2400);
    Plug.FailNext("SetupComm", win::ERROR_INVALID_PARAMETER);
    EXPECT_THROW(Port.EndSettingsChange(), ESarnel);
    EXPECT_EQ(Port.BatchDepth(), 0);
    // Had the failed end left the batch open, this setter would be held back. Instead it is sent
    // at once, along with the stored 2400.
    Port.SetStopBits(sbTwoStopBits);
    EXPECT_EQ(Plug.LastDCB().BaudRate, 2400u);
}

TEST_F(ConfigurationTest, OpenInsideABatchAppliesNothingUntilItsEnd) {
    Port.BeginSettingsChange();
    Port.OpenPort();
    EXPECT_TRUE(Port.Connected());
    EXPECT_TRUE(Port.Applied.empty());
    Port.SetBaudRate(br4800);
    Port.EndSettingsChange();
    // All three groups are sent though only the speed changed, because the open still owes the
    // device its settings.
    EXPECT_EQ(Port.Applied, (Strings{"buffer", "line", "timeouts"}));
    EXPECT_EQ(Plug.LastDCB().BaudRate, 4800u);
}

TEST_F(ConfigurationTest, SyncMethodIsRefusedWhileOpen) {
    Port.SetSyncMethod(smWindowSync);
    EXPECT_EQ(Port.SyncMethod(), smWindowSync);
    Port.SetSyncMethod(smThreadSync);
    Open();
    try {
        Port.SetSyncMethod(smWindowSync);
        FAIL() << "changed";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.FailureCode(), ErrWhileConnected);
        // The port refuses by itself, with no failed system call behind it, so there is no system
        // error code.
        EXPECT_EQ(E.SystemErrorCode(), -1);
    }
    // Unlike a rejected baud rate, a refused sync method isn't stored.
    EXPECT_EQ(Port.SyncMethod(), smThreadSync);
    EXPECT_NO_THROW(Port.SetSyncMethod(smThreadSync)); // unchanged is no change
}

TEST_F(ConfigurationTest, PortChangeReopensOnTheNewDevice) {
    LogPort(Port);
    Open();
    Log.clear();
    Port.SetPort("LOOPBACK2");
    EXPECT_TRUE(Port.Connected());
    EXPECT_FALSE(Plug.IsOpen());
    EXPECT_TRUE(win::LoopControl::For("LOOPBACK2").IsOpen());
    // A missing event yields Log.end(), which is not less than any position, so each comparison
    // below also proves its left event is present. The last event, AfterOpen, needs its own check
    // against the end.
    const auto At = [&](const char* Event) { return std::find(Log.begin(), Log.end(), Event); };
    EXPECT_LT(At("port:BeforeClose"), At("port:AfterClose"));
    EXPECT_LT(At("port:AfterClose"), At("port:BeforeOpen"));
    EXPECT_LT(At("port:BeforeOpen"), At("port:AfterOpen"));
    EXPECT_NE(At("port:AfterOpen"), Log.end());
    Port.SetPort(std::string("LOOPBACK2")); // the same text: nothing happens
    EXPECT_EQ(Log.back(), "port:RLSD=0");

    Log.clear();
    // The old device is closed before the new one is tried, so a failed open leaves the port
    // closed under the new name, with BeforeOpen as its last event.
    EXPECT_THROW(Port.SetPort(MissingPort), ESarnel);
    EXPECT_FALSE(Port.Connected());
    EXPECT_EQ(Port.Port(), MissingPort);
    EXPECT_NE(At("port:AfterClose"), Log.end());
    EXPECT_EQ(Log.back(), "port:BeforeOpen");
    // Plug state is kept by device name, so this second plug is cleared explicitly.
    win::LoopControl::For("LOOPBACK2").Reset();
}

TEST_F(ConfigurationTest, ConnectedOpensAndClosesUnlessLoadingOrDesigning) {
    Port.SetConnected(true);
    EXPECT_TRUE(Plug.IsOpen());
    Port.SetConnected(false);
    EXPECT_FALSE(Plug.IsOpen());

    Port.SetDesigning(true);
    Port.SetConnected(true);
    EXPECT_TRUE(Port.Connected());
    EXPECT_FALSE(Plug.IsOpen());
    Port.OpenPort();
    Port.ClosePort();
    // The one CreateFileA call belongs to the first SetConnected(true). While designing, Connected
    // reads true but the device is not opened, even by OpenPort.
    EXPECT_EQ(Plug.CallCount("CreateFileA"), 1u);
}

} // namespace
} // namespace sarnel::test
