// What each handling operation gathers and whom it tells, on the simulated plug. The
// handling is the same code under every sync method, so these run under the default one.

#include "platform/comm/Comm.h"
#include "tests/serial/EventFixture.h"

#include <stdexcept>
#include <utility>

namespace sarnel::test {
namespace {

class HandlingTest : public EventTest {
protected:
    HandlingTest() {
        Port.SetPort(PlugName);
        Port.FlowControl().SetControlDTR(dtrDisable);
        Port.FlowControl().SetControlRTS(rtsDisable);
        LogEvents(Port);
        Port.OnTxEmpty = nullptr; // writes are not under test here
    }

    // Logs A's or B's receive activity and, when Takes, its received data.
    void LogLink(TComLink& Link, const std::string& Name, bool Takes) {
        Link.OnRxActivity = [this, Name](TObject*, bool On) { Events.Add(line(Name + ":Rx", On)); };
        if (Takes)
            Link.OnRxData = [this, Name](TObject*, const void* Buffer, int Count) {
                Events.Add(
                    Name + ":" +
                    std::string(static_cast<const char*>(Buffer), static_cast<std::size_t>(Count)));
            };
    }

    void Open() {
        Port.OpenPort();
        Events.Clear();
    }

    TWatchedPort Port{nullptr};
    TComLink A;
};

TEST_F(HandlingTest, ReceivedDataIsAnnouncedByCountUnlessThePortReadsItForATaker) {
    struct Case {
        const char* Name;
        bool CountMode;
        bool LinksTakeData;
        unsigned Reads;
        Strings Expected;
    };
    const Case Cases[] = {
        {"count mode, no taker", true, false, 0, {"A:Rx=1", "B:Rx=1", "RxChar:5"}},
        // One read for both takers; the port's own OnRxBuf comes first.
        {"count mode, two takers",
         true,
         true,
         1,
         {"A:Rx=1", "B:Rx=1", "A:Rx=0", "B:Rx=0", "RxBuf:hello", "A:hello", "B:hello"}},
        {"port reads, no taker",
         false,
         false,
         1,
         {"A:Rx=1", "B:Rx=1", "A:Rx=0", "B:Rx=0", "RxBuf:hello"}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Port.SetRxCountMode(C.CountMode);
        TComLink LinkA;
        TComLink LinkB;
        LogLink(LinkA, "A", C.LinksTakeData);
        LogLink(LinkB, "B", C.LinksTakeData);
        Port.AttachLink(LinkA);
        Port.AttachLink(LinkB);
        Open();
        const unsigned ReadsBefore = Plug.CallCount("ReadFile");
        Port.WriteText("hello");
        ASSERT_TRUE(WaitForEntries(C.Expected.size()));
        Port.ClosePort();
        Port.DetachLink(LinkA);
        Port.DetachLink(LinkB);
        Strings Got = Events.Entries();
        Got.resize(C.Expected.size());
        EXPECT_EQ(Got, C.Expected);
        EXPECT_EQ(Plug.CallCount("ReadFile") - ReadsBefore, C.Reads);
    }
}

// The takers' walk is the one every link notice uses: a taker that detaches an earlier one
// makes it skip none of the later ones.
TEST_F(HandlingTest, TakerThatDetachesAnEarlierOneLeavesTheRestTheirData) {
    TComLink B, C;
    LogLink(A, "A", true);
    LogLink(C, "C", true);
    B.OnRxData = [this](TObject*, const void*, int) {
        Events.Add("B");
        Port.DetachLink(A);
    };
    Port.AttachLink(A);
    Port.AttachLink(B);
    Port.AttachLink(C);
    Port.OnRxBuf = nullptr;
    Open();
    Port.WriteText("x");
    EXPECT_TRUE(WaitFor("C:x"));
    Port.ClosePort();
    Port.DetachLink(B);
    Port.DetachLink(C);
    const Strings Expected{"A:Rx=1", "C:Rx=1", "A:Rx=0", "C:Rx=0", "A:x", "B", "C:x"};
    Strings Got = Events.Entries();
    Got.resize(Expected.size());
    EXPECT_EQ(Got, Expected);
}

// The port's own read buffer goes on every way out (the leak checker of the sanitizer build
// watches): a read that fails, and a taker that raises.
TEST_F(HandlingTest, FailureWhileThePortReadsEndsDeliveryAndIsShown) {
    struct Case {
        const char* Name;
        bool ReadFails;
        const char* Shown;
    };
    const Case Cases[] = {
        {"read fails", true, "ReadFile function failed (win error code: 31)"},
        {"taker raises", false, "taker failed"},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        Shown.clear();
        Port.SetRxCountMode(false);
        Port.OnRxBuf = [](TObject*, const void*, int) { throw std::runtime_error("taker failed"); };
        Open();
        if (C.ReadFails) Plug.FailNext("ReadFile", win::ERROR_GEN_FAILURE);
        Port.WriteText("abc");
        ASSERT_TRUE(PumpUntil([&] { return Port.WatcherEnded(); }));
        Port.ClosePort();
        EXPECT_EQ(Shown, (Strings{C.Shown}));
    }
}

TEST_F(HandlingTest, EventsGivenToAnOpenPortWaitForTheNextOpen) {
    Port.SetEvents({});
    Open();
    Port.SetEvents({evRxChar});
    Port.WriteText("a");
    EXPECT_FALSE(Port.WatcherRunning());
    Port.ClosePort();
    Open();
    Port.WriteText("b"); // the closed device did not keep "a"
    ASSERT_TRUE(WaitFor("RxChar:1"));
    Port.ClosePort();
}

TEST_F(HandlingTest, EventsWhoseCauseIsGoneByHandlingTimeFireNothing) {
    LogLink(A, "A", false);
    Port.AttachLink(A);
    Port.OnTxEmpty = [this](TObject*) { Events.Add("TxEmpty"); };
    Open();
    InsideABatch(Port, [&] {
        Plug.InjectFault(win::LoopFault::Framing);
        Port.WriteText("abc");    // evError, evRxChar, evTxEmpty
        Port.PendingInputCount(); // collects the framing error
        std::string Text;
        Port.ReadText(Text, 3); // and the bytes
    });
    ASSERT_TRUE(WaitFor("TxEmpty"));
    EXPECT_EQ(Events.Entries(), (Strings{"DSR=1", "A:Rx=0", "RLSD=1", "TxEmpty"}));
    Port.ClosePort();
}

TEST_F(HandlingTest, LineEventReportsTheLineAsReadWhenHandled) {
    Open();
    InsideABatch(Port, [&] {
        Plug.ForceLine(win::LoopLine::CTS, true);
        Plug.ForceLine(win::LoopLine::CTS, false);
    });
    ASSERT_TRUE(WaitFor("CTS=0"));
    EXPECT_EQ(Events.Entries(), (Strings{"DSR=1", "RLSD=1", "CTS=0"}));
    Port.ClosePort();
}

TEST_F(HandlingTest, OpenAndCloseReportTheLinesToLinksFirst) {
    Port.FlowControl().SetControlDTR(dtrEnable); // DSR and RLSD
    Port.FlowControl().SetControlRTS(rtsEnable); // CTS
    A.OnCTSLine = [this](TObject*, bool On) { Events.Add(line("A:CTS", On)); };
    A.OnDSRLine = [this](TObject*, bool On) { Events.Add(line("A:DSR", On)); };
    A.OnRLSDLine = [this](TObject*, bool On) { Events.Add(line("A:RLSD", On)); };
    Port.AttachLink(A);
    Port.OnAfterOpen = [this](TObject*) { Events.Add("AfterOpen"); };
    Port.OpenPort();
    Port.ClosePort();
    EXPECT_EQ(Events.Entries(), (Strings{"AfterOpen", "A:CTS=1", "CTS=1", "A:DSR=1", "DSR=1",
                                         "A:RLSD=1", "RLSD=1", "A:CTS=0", "A:DSR=0", "A:RLSD=0",
                                         "CTS=0", "DSR=0", "RLSD=0", "BeforeClose", "AfterClose"}));
}

} // namespace
} // namespace sarnel::test
