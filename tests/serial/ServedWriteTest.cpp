// The served write on the simulated plug, headless: the test's thread is the GUI thread and
// serves its queue only while the write waits.

#include "serial/ServedWrite.h"

#include "tests/serial/GuiWaits.h"
#include "tests/serial/PortFixture.h"

#include <string>

namespace sarnel::test {
namespace {

class ServedWriteTest : public PortTest {
protected:
    ServedWriteTest() {
        Plug.SetPacing(true);
        Port.SetPort(PlugName);
        Port.SetEvents({});
        Port.SetBaudRate(br9600);
        Port.Buffer().SetOutputSize(16);
        for (int I = 0; Text.size() < 1000; ++I)
            Text += std::to_string(I) + ' ';
        Link.OnTxData = [this](TObject*, const void* Data, int Count) {
            TxData.append(static_cast<const char*>(Data), static_cast<std::size_t>(Count));
        };
        Port.AttachLink(Link);
    }
    ~ServedWriteTest() override { Port.DetachLink(Link); }

    TTestPort Port{nullptr};
    TComLink Link;
    std::string Text;
    std::string TxData;
};

// Work queued for the GUI thread runs while the write is in flight; an abort from there ends
// the write at once, and the links hear of the part that went out. At 110 baud the text takes
// a minute and a half on the line, so the write is in flight whenever the other thread comes.
TEST_F(ServedWriteTest, TheGuiThreadServesItsQueueWhileTheWriteIsInFlight) {
    Port.SetBaudRate(br110);
    Port.OpenPort();
    TServedWrite Write(Port);
    Write.Start(Text);
    bool InFlight = false;
    TSyncingThread Other([&] {
        Application().Synchronize([&] {
            InFlight = !Write.Completed() && TxData.empty();
            Write.Abort();
        });
    });
    EXPECT_EQ(Write.Wait(), 0);
    Other.Join();
    EXPECT_TRUE(InFlight);
    EXPECT_TRUE(Write.Completed());
    EXPECT_GE(TxData.size(), 16u);
    EXPECT_LT(TxData.size(), Text.size());
    EXPECT_EQ(TxData, Text.substr(0, TxData.size()));
}

TEST_F(ServedWriteTest, AWriteThatEndsOnItsOwnReportsAllOfIt) {
    Port.OpenPort();
    TServedWrite Write(Port);
    Write.Start(Text);
    EXPECT_EQ(Write.Wait(), static_cast<int>(Text.size()));
    EXPECT_EQ(TxData, Text);
    Write.Abort(); // too late: nothing happens
    EXPECT_EQ(TxData, Text);
}

// A write the device refuses leaves nothing in flight (its record's event stays reset, so
// waiting for it would never end); one still in flight when the purge fails is waited for
// before its record and text go.
TEST_F(ServedWriteTest, EveryWayOutLeavesTheDeviceHoldingNothing) {
    Port.OpenPort();
    {
        Plug.FailNext("WriteFile", win::ERROR_GEN_FAILURE);
        TServedWrite Refused(Port);
        try {
            Refused.Start(Text);
            ADD_FAILURE() << "the refused write started";
        } catch (const ESarnel& E) {
            EXPECT_EQ(E.FailureCode(), ErrWriteFile);
        }
        EXPECT_EQ(Refused.Wait(), 0);
    }
    {
        TServedWrite Unpurged(Port);
        Unpurged.Start(Text);
        Plug.FailNext("PurgeComm", win::ERROR_GEN_FAILURE);
    }
    EXPECT_EQ(TxData, Text);
    Port.ClosePort();
    TServedWrite Closed(Port);
    EXPECT_THROW(Closed.Start(Text), ESarnel);
}

} // namespace
} // namespace sarnel::test
