// Transfers on a real tty: a pseudo-terminal whose master echoes like a loop-back plug.

#include "platform/comm/Comm.h"
#include "serial/Transfer.h"
#include "tests/serial/PortFixture.h"
#include "tests/serial/TransferChecks.h"
#include "tests/support/PtyPlug.h"

namespace sarnel::test {
namespace {

using Strings = std::vector<std::string>;

// Runs blocking and overlapped transfers against the echoing master, with a link whose hooks log
// activity and sent data in call order. The port has no events enabled, so the tests fetch the
// echo themselves.
class PtyTransferTest : public ::testing::Test {
protected:
    PtyTransferTest() {
        Port.SetPort(Pty.Path());
        Port.SetEvents({});
        Port.Timeouts().SetReadInterval(0); // a read waits for its whole count, 10 s at most
        Port.Timeouts().SetReadTotalConstant(10000);
        Link.OnTxActivity = [this](TObject*, bool On) { Log.push_back(On ? "Tx=1" : "Tx=0"); };
        Link.OnRxActivity = [this](TObject*, bool On) { Log.push_back(On ? "Rx=1" : "Rx=0"); };
        Link.OnTxData = [this](TObject*, const void* Buffer, int Count) {
            Log.push_back("TxData:" + std::string(static_cast<const char*>(Buffer),
                                                  static_cast<std::size_t>(Count)));
        };
        Port.AttachLink(Link);
        Port.OpenPort();
    }

    // Declared before the port, so it is destroyed after it and the tty outlasts the open port.
    PtyPlug Pty;
    TTestPort Port{nullptr};
    TComLink Link;
    Strings Log;
};

TEST_F(PtyTransferTest, EveryByteValueComesBackThroughTheEcho) {
    std::string Sent;
    // Counts down from 255 to 0, so a tty that translated or swallowed control characters such as
    // 13, 10 or 3 would break the comparison.
    for (int B = 255; B >= 0; --B)
        Sent.push_back(static_cast<char>(B));
    EXPECT_EQ(Port.WriteText(Sent), 256);
    std::string Got;
    EXPECT_EQ(Port.ReadText(Got, 256), 256);
    EXPECT_EQ(Got, Sent);
    EXPECT_EQ(Log, (Strings{"Tx=1", "TxData:" + Sent, "Rx=0"}));
}

TEST_F(PtyTransferTest, AbortEndsAPendingReadAndThePortReadsOnAfterwards) {
    PTransfer Transfer = nullptr;
    NewTransfer(Transfer);
    char Buffer[4] = {};
    // Nothing has been written, so no echo can complete the read: it returns 0 and stays pending
    // until the abort.
    EXPECT_EQ(Port.StartRead(Buffer, 4, Transfer), 0);
    Port.AbortTransfers();
    ExpectAbortedRead(Port, Transfer);
    DisposeTransfer(Transfer);
    Port.WriteText("more");
    // Asks for exactly the four echoed bytes; a read surviving the abort could take them and leave
    // this one short.
    EXPECT_EQ(Port.ReadBytes(Buffer, 4), 4);
    EXPECT_EQ(std::string(Buffer, 4), "more");
}

} // namespace
} // namespace sarnel::test
