// Event delivery on the simulated plug under each of the three sync methods.

#include "platform/comm/Comm.h"
#include "tests/serial/EventFixture.h"

#include <memory>
#include <stdexcept>

namespace sarnel::test {
namespace {

class DeliveryTest : public EventTest, public ::testing::WithParamInterface<TSyncMethod> {
protected:
    DeliveryTest() {
        Port->SetPort(PlugName);
        Port->SetSyncMethod(GetParam());
        // Lines stay off at open; a test raises DSR and RLSD together by enabling DTR.
        Port->FlowControl().SetControlDTR(dtrDisable);
        Port->FlowControl().SetControlRTS(rtsDisable);
        LogEvents(*Port);
    }

    void Open() {
        Port->OpenPort();
        EXPECT_EQ(Events.Entries(), (Strings{"CTS=0", "DSR=0", "RLSD=0"}));
        Events.Clear();
    }

    // DTR feeds DSR and RLSD: one device event batch with evDSR and evRLSD.
    void RaiseDsrAndRlsd() { Port->FlowControl().SetControlDTR(dtrEnable); }

    std::unique_ptr<TWatchedPort> Port = std::make_unique<TWatchedPort>(nullptr);
};

INSTANTIATE_TEST_SUITE_P(SyncMethods, DeliveryTest,
                         ::testing::Values(smThreadSync, smWindowSync, smNone),
                         [](const auto& Info) { return syncMethodName(Info.param); });

TEST_P(DeliveryTest, BatchOfAllTenEventsIsHandledInTheFixedOrder) {
    Port->SetEventChar('!');
    Port->Buffer().SetInputSize(100); // 80 bytes raise evRx80Full
    Open();
    InsideABatch(*Port, [&] {
        Plug.InjectFault(win::LoopFault::Framing);
        Port->WriteText("a"); // evError, evRxChar, evTxEmpty
        Plug.InjectFault(win::LoopFault::Break);
        Port->WriteText("b"); // evBreak
        Plug.PulseRing();
        Plug.ForceLine(win::LoopLine::CTS, true);
        Plug.ForceLine(win::LoopLine::DSR, false);
        Port->WriteText("!"); // evRxFlag
        Plug.ForceLine(win::LoopLine::RLSD, false);
        Port->WriteText(std::string(78, 'x')); // evRx80Full
    });
    ASSERT_TRUE(WaitForEntries(12));
    // The first batch's RLSD is read when handled, after the line was forced off.
    EXPECT_EQ(Events.Entries(),
              (Strings{"DSR=1", "RLSD=0", "Error", "RxChar:80", "TxEmpty", "Break", "Ring", "CTS=1",
                       "DSR=0", "RxFlag", "RLSD=0", "Rx80Full"}));
    Port->ClosePort();
}

TEST_P(DeliveryTest, ReceivedBytesAnnouncedByCountAreReadByTheHandler) {
    Port->OnRxChar = [&](TObject*, int Count) {
        std::string Text;
        Port->ReadText(Text, Count);
        Events.Add("Got:" + Text);
    };
    const auto received = [&] {
        std::string All;
        for (const std::string& Entry : Events.Entries())
            if (Entry.rfind("Got:", 0) == 0) All += Entry.substr(4);
        return All;
    };
    Open();
    const std::string Sent("one\0two\xff", 8);
    Port->WriteText(Sent);
    ASSERT_TRUE(PumpUntil([&] { return received().size() >= Sent.size(); }));
    EXPECT_EQ(received(), Sent);
    Port->ClosePort();
}

TEST_P(DeliveryTest, HandlerThatClosesItsPortEndsTheBatchOrHasItHandledInTheClose) {
    Port->OnDSRChange = [&](TObject*, bool On) {
        Events.Add(line("DSR", On));
        if (On) {
            Port->ClosePort();
            Events.Add("Closed");
        }
    };
    Open();
    RaiseDsrAndRlsd();
    ASSERT_TRUE(WaitFor("Closed"));
    Strings Expected{"DSR=1", "CTS=0", "DSR=0", "RLSD=0", "BeforeClose", "AfterClose", "Closed"};
    // Only the hidden window hands the rest of the batch over during the close.
    if (GetParam() == smWindowSync) Expected.insert(Expected.begin() + 5, "RLSD=1");
    EXPECT_EQ(Events.Entries(), Expected);
    EXPECT_FALSE(Port->Connected());
    EXPECT_FALSE(Plug.IsOpen());

    // The port opens again with a working event thread.
    Events.Clear();
    Port->OnDSRChange = [&](TObject*, bool On) { Events.Add(line("DSR", On)); };
    Port->OpenPort();
    Port->FlowControl().SetControlDTR(dtrDisable);
    ASSERT_TRUE(WaitFor("RLSD=0"));
    Port->ClosePort();
}

TEST_P(DeliveryTest, HandlerThatFreesItsPortTouchesItNoMore) {
    Port->OnDSRChange = [&](TObject*, bool On) {
        Events.Add(line("DSR", On));
        if (On) {
            Port.reset();
            Events.Add("Freed");
        }
    };
    Open();
    RaiseDsrAndRlsd();
    ASSERT_TRUE(WaitFor("Freed"));
    Strings Expected{"DSR=1", "CTS=0", "DSR=0", "RLSD=0", "BeforeClose", "AfterClose", "Freed"};
    if (GetParam() == smWindowSync) Expected.insert(Expected.begin() + 5, "RLSD=1");
    EXPECT_EQ(Events.Entries(), Expected);
    EXPECT_FALSE(Plug.IsOpen());
}

TEST_P(DeliveryTest, ExceptionFromAHandlerIsShownOnce) {
    bool Throw = true;
    Port->OnRxChar = [&](TObject*, int Count) {
        std::string Text;
        Port->ReadText(Text, Count);
        Events.Add("RxChar:" + Text);
        if (std::exchange(Throw, false)) throw std::runtime_error("handler failed");
    };
    Open();
    Port->WriteText("a");
    ASSERT_TRUE(PumpUntil([&] { return Shown.size() == 1; }));
    EXPECT_EQ(Shown[0], "handler failed");

    if (GetParam() == smWindowSync) {
        // The hidden window keeps delivering.
        Port->WriteText("b");
        ASSERT_TRUE(WaitFor("RxChar:b"));
    } else {
        // The event thread has ended; nothing more arrives until the port is reopened.
        ASSERT_TRUE(PumpUntil([&] { return Port->WatcherEnded(); }));
        Port->ClosePort();
        Port->OpenPort();
        Port->WriteText("c");
        ASSERT_TRUE(WaitFor("RxChar:c"));
    }
    Port->ClosePort();
    EXPECT_EQ(Shown.size(), 1u);
}

TEST_P(DeliveryTest, FailingFirstWaitEndsTheThreadAndThePortStillCloses) {
    Plug.FailNext("WaitCommEvent", win::ERROR_GEN_FAILURE);
    Open();
    ASSERT_TRUE(PumpUntil([&] { return Port->WatcherEnded(); }));
    EXPECT_EQ(Plug.CallCount("WaitCommEvent"), 1u);
    EXPECT_TRUE(Port->Connected());
    Port->ClosePort();
    EXPECT_EQ(Events.Entries(), (Strings{"CTS=0", "DSR=0", "RLSD=0", "BeforeClose", "AfterClose"}));
    EXPECT_TRUE(Shown.empty());
}

} // namespace
} // namespace sarnel::test
