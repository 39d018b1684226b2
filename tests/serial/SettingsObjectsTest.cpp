/*
 * Exercises the settings objects of a port by themselves, with no device opened. Flow control is
 * read and written as one composite value over four separate flags, buffer sizes are adjusted as
 * they are set, and fresh objects are held to their initial values. Copying is tried from both
 * sides, Assign on the target and AssignTo on the source, including between classes that don't
 * match.
 */
#include "serial/SettingsObjects.h"

#include "platform/rtl/Exception.h"
#include "serial/Published.h"

#include <gtest/gtest.h>

namespace sarnel {
namespace {

TEST(ComFlowControl, ReadsTheCompositeFromFourFlags) {
    struct Case {
        TRTSFlowControl Rts;
        bool Cts, XonIn, XonOut;
        TFlowControl Expected;
    };
    // Three exact combinations have a name and the rest read as fcCustom. The last row has both
    // XON flags of fcSoftware, but rtsToggle in place of rtsDisable makes it custom.
    const Case Cases[] = {
        {rtsDisable, false, false, false, fcNone},   {rtsHandshake, true, false, false, fcHardware},
        {rtsDisable, false, true, true, fcSoftware}, {rtsHandshake, false, false, false, fcCustom},
        {rtsHandshake, true, true, false, fcCustom}, {rtsDisable, false, true, false, fcCustom},
        {rtsDisable, true, false, false, fcCustom},  {rtsEnable, false, false, false, fcCustom},
        {rtsToggle, false, false, false, fcCustom},  {rtsToggle, false, true, true, fcCustom},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(testing::Message() << int(C.Rts) << C.Cts << C.XonIn << C.XonOut);
        TComFlowControl Flow;
        Flow.SetControlRTS(C.Rts);
        Flow.SetOutCTSFlow(C.Cts);
        Flow.SetXonXoffIn(C.XonIn);
        Flow.SetXonXoffOut(C.XonOut);
        EXPECT_EQ(Flow.FlowControl(), C.Expected);
    }
}

TEST(ComFlowControl, WritingTheCompositeSetsOnlyItsFourFlags) {
    TComFlowControl Flow;
    EXPECT_EQ(Flow.FlowControl(), fcNone);
    Flow.SetFlowControl(fcHardware);
    EXPECT_EQ(Flow.FlowControl(), fcHardware);
    Flow.SetControlDTR(dtrHandshake); // DTR plays no part
    EXPECT_EQ(Flow.FlowControl(), fcHardware);
    // Handshake and CTS with one XON flag added match no named combination.
    Flow.SetXonXoffIn(true);
    EXPECT_EQ(Flow.FlowControl(), fcCustom);

    Flow.SetXonChar('A');
    // Coming from hardware flow, this has to clear RTS and CTS as well as set both XON flags;
    // otherwise the result would read as fcCustom.
    Flow.SetFlowControl(fcSoftware);
    EXPECT_EQ(Flow.ControlRTS(), rtsDisable);
    EXPECT_FALSE(Flow.OutCTSFlow());
    Flow.SetFlowControl(fcNone);
    EXPECT_FALSE(Flow.XonXoffIn());
    EXPECT_FALSE(Flow.XonXoffOut());
    // The characters and DTR lie outside the composite, so they keep their values through both
    // writes.
    EXPECT_EQ(Flow.XonChar(), 'A');
    EXPECT_EQ(Flow.XoffChar(), '\x13');
    EXPECT_EQ(Flow.ControlDTR(), dtrHandshake);

    Flow.SetXonXoffOut(true);
    // fcCustom names no particular flags, so there is nothing to write and the lone XonXoffOut
    // stays on.
    Flow.SetFlowControl(fcCustom); // changes nothing
    EXPECT_TRUE(Flow.XonXoffOut());
    EXPECT_EQ(Flow.FlowControl(), fcCustom);
}

TEST(ComBuffer, LowersPositiveOddSizesByOne) {
    // 1025 becomes 1024 and 1 becomes 0, while the negative odd -3 is stored as given.
    const std::pair<int, int> Cases[] = {{1025, 1024}, {1, 0}, {-3, -3}, {2048, 2048}, {0, 0}};
    for (auto [Given, Stored] : Cases) {
        SCOPED_TRACE(Given);
        TComBuffer Buffer;
        Buffer.SetInputSize(Given);
        Buffer.SetOutputSize(Given);
        EXPECT_EQ(Buffer.InputSize(), Stored);
        EXPECT_EQ(Buffer.OutputSize(), Stored);
    }
}

TEST(SettingsObjects, StartWithTheirInitialValuesAndNoPort) {
    const TComTimeouts Timeouts;
    EXPECT_EQ(Timeouts.ReadInterval(), -1);
    EXPECT_EQ(Timeouts.ReadTotalMultiplier(), 0);
    EXPECT_EQ(Timeouts.ReadTotalConstant(), 0);
    EXPECT_EQ(Timeouts.WriteTotalMultiplier(), 100);
    EXPECT_EQ(Timeouts.WriteTotalConstant(), 1000);
    EXPECT_EQ(Timeouts.OwnerPort(), nullptr);
    const TComParity Parity;
    EXPECT_EQ(Parity.Bits(), prNone);
    EXPECT_FALSE(Parity.Check() || Parity.Replace());
    EXPECT_EQ(Parity.ReplaceChar(), '\0');
    const TComFlowControl Flow;
    EXPECT_EQ(Flow.ControlDTR(), dtrDisable);
    EXPECT_EQ(Flow.XonChar(), '\x11');
    const TComBuffer Buffer;
    EXPECT_EQ(Buffer.InputSize(), 1024);
    EXPECT_EQ(Buffer.OutputSize(), 1024);
}

TEST(SettingsObjects, AssignCopiesEveryValueButNotThePort) {
    TComParity Source;
    Source.SetBits(prMark);
    Source.SetCheck(true);
    Source.SetReplace(true);
    Source.SetReplaceChar('?');
    // Declared before Target, so the port outlives the object that points to it.
    TSarnel Port(nullptr);
    TComParity Target;
    // Source has no port: if the copy took the owner along, the last check on Target would find
    // null.
    Target.SetOwnerPort(&Port);
    Source.AssignTo(Target); // directly, without the target's setters: nothing applies
    EXPECT_EQ(Target.Bits(), prMark);
    EXPECT_TRUE(Target.Check());
    EXPECT_TRUE(Target.Replace());
    EXPECT_EQ(Target.ReplaceChar(), '?');
    EXPECT_EQ(Target.OwnerPort(), &Port);

    TComBuffer Odd;
    Odd.SetInputSize(7); // stored as 6
    TComBuffer Copy;
    // The copy receives the stored 6, not the 7 first given.
    Copy.Assign(&Odd);
    EXPECT_EQ(Copy.InputSize(), 6);

    TComFlowControl Flow;
    Flow.SetFlowControl(fcHardware);
    // Checked separately after the copy, because the composite says nothing about the characters.
    Flow.SetXoffChar('x');
    TComFlowControl FlowCopy;
    FlowCopy.Assign(&Flow);
    EXPECT_EQ(FlowCopy.FlowControl(), fcHardware);
    EXPECT_EQ(FlowCopy.XoffChar(), 'x');

    TComTimeouts Timeouts;
    Timeouts.SetReadTotalConstant(55);
    TComTimeouts TimeoutsCopy;
    TimeoutsCopy.Assign(&Timeouts);
    EXPECT_EQ(TimeoutsCopy.ReadTotalConstant(), 55);
}

TEST(SettingsObjects, AssignToAnotherClassFailsAndChangesNothing) {
    TComTimeouts Timeouts;
    TComBuffer Buffer;
    Buffer.SetInputSize(100);
    try {
        // The mismatch compiles and shows only at run time; the message names the source class
        // first, then the target.
        Timeouts.AssignTo(Buffer);
        FAIL() << "no error";
    } catch (const EConvertError& E) {
        EXPECT_EQ(E.Message(), "Cannot assign a TComTimeouts to a TComBuffer");
    }
    // 100 is even and so was stored unchanged; any other value here would come from the failed
    // copy.
    EXPECT_EQ(Buffer.InputSize(), 100);
    // The same pair started from the target's side must fail too.
    EXPECT_THROW(Buffer.Assign(&Timeouts), EConvertError);
}

} // namespace
} // namespace sarnel
