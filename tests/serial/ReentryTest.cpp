// Handlers and hooks that close, reopen or free their port while it opens or closes: each
// state is announced once, and a freed port is touched no more (the sanitizer build watches).

#include "platform/comm/Comm.h"
#include "tests/serial/EventFixture.h"
#include "tests/serial/QueuedWork.h"

#include <functional>
#include <memory>
#include <utility>

namespace sarnel::test {
namespace {

enum TAction { acClose, acOpen, acFree };
enum TEndState { esClosed, esOpen, esGone };

// Lines off at open, and no line events: every log below is complete and in order.
class ReentryTest : public PortTest {
protected:
    ReentryTest() {
        Port->SetPort(PlugName);
        Port->FlowControl().SetControlDTR(dtrDisable);
        Port->FlowControl().SetControlRTS(rtsDisable);
        LogPort(*Port);
        LogLink(Link, "link");
        Port->AttachLink(Link);
    }

    std::function<void()> Act(TAction Action) {
        switch (Action) {
        case acClose:
            return [this] { Port->ClosePort(); };
        case acOpen:
            return [this] { Port->OpenPort(); };
        case acFree:
            return [this] { Port.reset(); };
        }
        return {};
    }

    void ExpectEndState(TEndState State) {
        EXPECT_EQ(Port == nullptr, State == esGone);
        EXPECT_EQ(Plug.IsOpen(), State == esOpen);
        if (Port) {
            EXPECT_EQ(Port->Connected(), State == esOpen);
        }
        EXPECT_TRUE(Shown.empty());
    }

    TComLink Link; // outlives the port
    std::unique_ptr<TTestPort> Port = std::make_unique<TTestPort>(nullptr);
};

// Makes the next call of Slot also run Act, after what Slot did already. The port calls
// hooks through copies, so the flag is shared.
template <class TSlot> void thenOnce(TSlot& Slot, std::function<void()> Act) {
    Slot = [Old = Slot, Act = std::move(Act), Done = std::make_shared<bool>(false)](auto... Args) {
        Old(Args...);
        if (!std::exchange(*Done, true)) Act();
    };
}

Strings operator+(Strings A, const Strings& B) {
    A.insert(A.end(), B.begin(), B.end());
    return A;
}

const Strings Opened{"port:BeforeOpen", "link:Connected=1", "port:AfterOpen",
                     "link:CTS=0",      "port:CTS=0",       "link:DSR=0",
                     "port:DSR=0",      "link:RLSD=0",      "port:RLSD=0"};
const Strings LinesOff{"link:CTS=0", "link:DSR=0", "link:RLSD=0",
                       "port:CTS=0", "port:DSR=0", "port:RLSD=0"};
const Strings BeforeClosed = LinesOff + Strings{"port:BeforeClose", "link:Connected=0"};
const Strings Closed = BeforeClosed + Strings{"port:AfterClose"};

TEST_F(ReentryTest, OpenOrCloseFromItsOwnAnnouncementsIsAnnouncedOnce) {
    enum TPoint { ptBeforeOpen, ptAfterOpen, ptBeforeClose, ptLinkConnected, ptLinkCTS };
    struct Case {
        const char* Name;
        bool Closing; // the port is open and then closed; otherwise it is opened
        TPoint Point;
        TAction Action;
        Strings Expected;
        TEndState End;
    };
    const Case Cases[] = {
        {"close from BeforeClose", true, ptBeforeClose, acClose, Closed, esClosed},
        {"open from BeforeClose", true, ptBeforeClose, acOpen, Closed, esClosed},
        // The destructor completes the close in progress.
        {"free from BeforeClose", true, ptBeforeClose, acFree, Closed, esGone},
        {"free from a line report", true, ptLinkCTS, acFree,
         Strings{"link:CTS=0", "link:Connected=0", "port:AfterClose"}, esGone},
        // The closed state is no longer so: its announcement ends.
        {"reopen from the link's closed notice", true, ptLinkConnected, acOpen,
         BeforeClosed + Opened, esOpen},
        {"free from the link's closed notice", true, ptLinkConnected, acFree, BeforeClosed, esGone},
        {"close from the link's open notice", false, ptLinkConnected, acClose,
         Strings{"port:BeforeOpen", "link:Connected=1"} + Closed, esClosed},
        {"close from AfterOpen", false, ptAfterOpen, acClose,
         Strings{"port:BeforeOpen", "link:Connected=1", "port:AfterOpen"} + Closed, esClosed},
        {"free from AfterOpen", false, ptAfterOpen, acFree,
         Strings{"port:BeforeOpen", "link:Connected=1", "port:AfterOpen"} + Closed, esGone},
        {"open from BeforeOpen", false, ptBeforeOpen, acOpen, Strings{"port:BeforeOpen"} + Opened,
         esOpen},
        {"free from BeforeOpen", false, ptBeforeOpen, acFree, Strings{"port:BeforeOpen"}, esGone},
    };
    // Without an event thread, and with one.
    const TComEvents EventSets[] = {{}, AllComEvents()};
    for (const TComEvents Events : EventSets) {
        for (const Case& C : Cases) {
            SCOPED_TRACE(std::string(C.Name) + (Events.Empty() ? ", no events" : ", events"));
            Port = std::make_unique<TTestPort>(nullptr);
            Port->SetPort(PlugName);
            Port->SetEvents(Events);
            Port->FlowControl().SetControlDTR(dtrDisable);
            Port->FlowControl().SetControlRTS(rtsDisable);
            LogPort(*Port);
            LogLink(Link, "link");
            Port->AttachLink(Link);
            if (C.Closing) Port->OpenPort();
            Log.clear();
            switch (C.Point) {
            case ptBeforeOpen:
                thenOnce(Port->OnBeforeOpen, Act(C.Action));
                break;
            case ptAfterOpen:
                thenOnce(Port->OnAfterOpen, Act(C.Action));
                break;
            case ptBeforeClose:
                thenOnce(Port->OnBeforeClose, Act(C.Action));
                break;
            case ptLinkConnected:
                thenOnce(Link.OnConnectedChange, Act(C.Action));
                break;
            case ptLinkCTS:
                thenOnce(Link.OnCTSLine, Act(C.Action));
                break;
            }
            // The outer call is made on a raw pointer: the unique_ptr may let go meanwhile.
            TTestPort* const Raw = Port.get();
            if (C.Closing)
                EXPECT_NO_THROW(Raw->ClosePort());
            else
                EXPECT_NO_THROW(Raw->OpenPort());
            EXPECT_EQ(Log, C.Expected);
            ExpectEndState(C.End);
            Port.reset();
        }
    }
}

TEST_F(ReentryTest, PortChangeWhoseCloseFreesThePortOpensNothing) {
    Port->OpenPort();
    Log.clear();
    Port->OnAfterClose = [this](TObject*) {
        Log.push_back("port:AfterClose");
        Port.reset();
    };
    TTestPort* const Raw = Port.get();
    Raw->SetPort("LOOPBACK2");
    EXPECT_EQ(Log, Closed);
    EXPECT_EQ(Port, nullptr);
    EXPECT_FALSE(win::LoopControl::For("LOOPBACK2").IsOpen());
}

class LastBatchTest : public ReentryTest,
                      public ::testing::WithParamInterface<std::tuple<TSyncMethod, TAction>> {};

std::string
lastBatchCaseName(const ::testing::TestParamInfo<std::tuple<TSyncMethod, TAction>>& Info) {
    static const char* const Actions[] = {"Close", "Open", "Free"};
    return std::string(syncMethodName(std::get<0>(Info.param))) + Actions[std::get<1>(Info.param)];
}

INSTANTIATE_TEST_SUITE_P(, LastBatchTest,
                         ::testing::Combine(::testing::Values(smThreadSync, smWindowSync),
                                            ::testing::Values(acClose, acOpen, acFree)),
                         lastBatchCaseName);

// A batch on its way when the close begins is delivered inside the close, while it waits
// for the event thread; a handler of that batch closes, opens or frees the port.
TEST_P(LastBatchTest, HandlerOfTheBatchDeliveredInsideTheCloseLeavesOneClose) {
    const auto [Method, Action] = GetParam();
    Port->SetSyncMethod(Method);
    Port->OpenPort();
    Log.clear();
    Port->OnDSRChange = [this, Act = Act(Action)](TObject*, bool On) {
        Log.push_back(line("port:DSR", On));
        if (On) Act();
    };
    {
        // Not served here: the batch of evDSR and evRLSD that DTR raises stays queued.
        TQueuedWork Queued;
        Port->FlowControl().SetControlDTR(dtrEnable);
        ASSERT_TRUE(Queued.Wait());
    }
    TTestPort* const Raw = Port.get();
    Raw->ClosePort();

    const Strings Batch{"link:DSR=1", "port:DSR=1", "link:RLSD=1", "port:RLSD=1"};
    Strings Expected = LinesOff + Strings{"port:BeforeClose"} + Batch +
                       Strings{"link:Connected=0", "port:AfterClose"};
    // Freed from the batch the thread waits for, the port hears no more of it; the hidden
    // window has already let the thread go on to the batch's next event.
    if (Action == acFree && Method == smThreadSync)
        Expected.erase(Expected.begin() + 9, Expected.begin() + 11);
    EXPECT_EQ(Log, Expected);
    ExpectEndState(Action == acFree ? esGone : esClosed);
    if (!Port) return;
    EXPECT_FALSE(Port->WatcherRunning());
    // The port opens again with a working event thread.
    Log.clear();
    Port->OnDSRChange = [this](TObject*, bool On) { Log.push_back(line("port:DSR", On)); };
    Port->OpenPort();
    Port->FlowControl().SetControlDTR(dtrDisable);
    ASSERT_TRUE(PumpUntil([&] { return Log.size() >= Opened.size() + 4; }));
    Port->ClosePort();
}

} // namespace
} // namespace sarnel::test
