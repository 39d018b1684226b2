/*
 * Writes a port's published properties as form text, reads them back and checks both directions,
 * including text that asks for an open port. Values equal to a declared default are left out of
 * the text, so an absent line stands for that default. Loading only stores values and opens the
 * port at its end; the result is read from the simulated plug and the captured exception display.
 */
#include "platform/rtl/FormData.h"
#include "tests/serial/PortFixture.h"

namespace sarnel::test {
namespace {

using Strings = std::vector<std::string>;

// Splits at line ends; text after the last '\n' is dropped, so "a\nb" gives only "a".
Strings lines(const std::string& Text) {
    Strings Lines;
    std::string::size_type Start = 0, End;
    while ((End = Text.find('\n', Start)) != std::string::npos) {
        Lines.push_back(Text.substr(Start, End - Start));
        Start = End + 1;
    }
    return Lines;
}

class PublishedTest : public PortTest {
protected:
    PublishedTest() { Port.SetName("Sarnel"); }
    TSarnel Port{nullptr};
};

TEST_F(PublishedTest, NewPortWritesOnlyValuesWithoutADefault) {
    EXPECT_EQ(lines(WriteFormData(Port)),
              (Strings{"[Sarnel: TSarnel]", "BaudRate = br9600", "Port = \"COM1\"",
                       "Parity.Bits = prNone", "StopBits = sbOneStopBit", "DataBits = dbEight",
                       "Events = [evRxChar, evTxEmpty, evRxFlag, evRing, evBreak, evCTS, evDSR, "
                       "evError, evRLSD, evRx80Full]",
                       "FlowControl.OutCTSFlow = False", "FlowControl.OutDSRFlow = False",
                       "FlowControl.ControlDTR = dtrDisable", "FlowControl.ControlRTS = rtsDisable",
                       "FlowControl.XonXoffOut = False", "FlowControl.XonXoffIn = False"}));
}

TEST_F(PublishedTest, ValuesOffTheirDefaultsAreWrittenAndReadBack) {
    Port.SetTag(3);
    Port.SetDiscardNull(true);
    Port.SetEventChar('\r');
    Port.SetEvents({evRxChar, evCTS});
    Port.SetSyncMethod(smNone);
    Port.Parity().SetCheck(true);
    Port.Parity().SetReplaceChar('?');
    Port.Buffer().SetInputSize(2048);
    Port.Timeouts().SetReadInterval(20);
    Port.FlowControl().SetFlowControl(fcSoftware);
    Port.FlowControl().SetXoffChar('S');
    const std::string Text = WriteFormData(Port);
    for (const char* Line :
         {"DiscardNull = True", "EventChar = \"\\r\"", "Events = [evRxChar, evCTS]",
          "SyncMethod = smNone", "Parity.Check = True", "Parity.ReplaceChar = \"?\"",
          "Buffer.InputSize = 2048", "Timeouts.ReadInterval = 20", "FlowControl.XonXoffIn = True",
          "FlowControl.XoffChar = \"S\""})
        EXPECT_NE(Text.find(std::string(Line) + "\n"), std::string::npos) << Line;
    // The equals sign in "Parity.Replace =" keeps the search from hitting Parity.ReplaceChar,
    // which is present. The composite is absent because it follows from the flags: the copy below
    // reads as fcSoftware without a line for it.
    for (const char* Absent : {"Connected", "Buffer.OutputSize", "Timeouts.WriteTotal",
                               "FlowControl.FlowControl", "Parity.Replace =", "XonChar"})
        EXPECT_EQ(Text.find(Absent), std::string::npos) << Absent;

    TSarnel Copy(nullptr);
    Copy.SetName("Sarnel");
    ReadFormData(Copy, Text);
    EXPECT_EQ(WriteFormData(Copy), Text);
    EXPECT_EQ(Copy.FlowControl().FlowControl(), fcSoftware);
    EXPECT_EQ(Copy.Buffer().OwnerPort(), &Copy);
}

TEST_F(PublishedTest, ConnectedInFormDataOpensAtTheEndOfLoading) {
    LogPort(Port);
    // Connected stands before the port name and the speed in the text, so opening at once would
    // use the wrong device.
    ReadFormData(Port, "[Sarnel: TSarnel]\nConnected = True\nBaudRate = br1200\n"
                       "Port = \"LOOPBACK\"\nEvents = []\nDiscardNull = True\n"
                       "FlowControl.ControlDTR = dtrEnable\n");
    EXPECT_TRUE(Port.Connected());
    EXPECT_TRUE(Plug.IsOpen());
    EXPECT_EQ(Plug.CallCount("SetCommState"), 1u); // loading only stored, opening applied
    // 0x0811 is fBinary (0x0001), DTR control enabled (0x0010) and fNull (0x0800), the last from
    // DiscardNull.
    EXPECT_EQ(Plug.LastDCB().Flags, 0x0811u);
    EXPECT_EQ(Log.front(), "port:BeforeOpen");
    EXPECT_NE(lines(WriteFormData(Port))[1].find("Connected = True"), std::string::npos);
    EXPECT_TRUE(Shown.empty());
}

TEST_F(PublishedTest, FailedOpenAtTheEndOfLoadingIsShown) {
    const std::string Text =
        std::string("[Sarnel: TSarnel]\nConnected = True\nPort = \"") + MissingPort + "\"\n";
    // The open fails at the end of loading, and the error goes to the application's exception
    // display instead of the caller.
    EXPECT_NO_THROW(ReadFormData(Port, Text));
    EXPECT_FALSE(Port.Connected());
    EXPECT_EQ(Shown, Strings{"Unable to open com port (win error code: 2)"});
}

} // namespace
} // namespace sarnel::test
