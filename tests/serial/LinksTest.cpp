/*
 * Exercises the port's list of links and the routines that walk it: SignalLinks for hooks that
 * take an on/off state, PulseLinks for those that take none, and PassTxDataToLinks for sent bytes.
 * The port is never opened, so hooks run only because a test calls one of these routines directly.
 * Each hook logs its link's name, which shows who was called and in which turn. Several tests
 * detach links, raise or free the port from inside a hook to establish how a walk goes on or ends.
 */
#include "tests/serial/PortFixture.h"

#include <memory>

namespace sarnel::test {
namespace {

using Strings = std::vector<std::string>;

class LinksTest : public PortTest {
protected:
    // Every hook of Link logs "<Name>:<hook>".
    void LogAll(TComLink& Link, const std::string& Name) {
        LogLink(Link, Name);
        Link.OnRxActivity = [this, Name](TObject*, bool On) {
            Log.push_back(line(Name + ":Rx", On));
        };
        Link.OnTxActivity = [this, Name](TObject*, bool On) {
            Log.push_back(line(Name + ":Tx", On));
        };
        Link.OnRingSignal = [this, Name](TObject*) { Log.push_back(Name + ":Ring"); };
        Link.OnTxQueueEmpty = [this, Name](TObject*) { Log.push_back(Name + ":TxEmpty"); };
        Link.OnEventChar = [this, Name](TObject*) { Log.push_back(Name + ":RxFlag"); };
        // The text is built from Buffer and Count, so the entry shows exactly the bytes announced
        // and does not depend on a terminating zero.
        Link.OnTxData = [this, Name](TObject* Sender, const void* Buffer, int Count) {
            EXPECT_EQ(Sender, &Port);
            Log.push_back(Name + ":TxData:" + std::string(static_cast<const char*>(Buffer), Count));
        };
    }

    TComLink A, B; // outlive the port
    TTestPort Port{nullptr};
};

TEST_F(LinksTest, DoubleAttachAndUnknownDetachRaiseCode18) {
    Port.AttachLink(A);
    try {
        Port.AttachLink(A);
        FAIL() << "attached twice";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.FailureCode(), ErrLinkRegistration);
        // No system call is behind this error, so the system code is -1 and the message carries no
        // win error code.
        EXPECT_EQ(E.SystemErrorCode(), -1);
        EXPECT_EQ(E.Message(), "Link (un)registration failed");
    }
    // The refused second attach must not leave a duplicate entry, or the single detach below would
    // not empty the list.
    EXPECT_EQ(Port.Links().size(), 1u);
    EXPECT_THROW(Port.DetachLink(B), ESarnel);
    Port.DetachLink(A);
    EXPECT_THROW(Port.DetachLink(A), ESarnel);
    EXPECT_TRUE(Port.Links().empty());
}

TEST_F(LinksTest, NotificationsSelectTheirHookAndFollowAttachOrder) {
    LogAll(A, "A");
    LogAll(B, "B");
    Port.AttachLink(A);
    Port.AttachLink(B);
    EXPECT_TRUE(Log.empty()); // attaching calls nothing

    // Each notice belongs to one routine. Given to the other one it calls no hook and raises
    // nothing, as the rows with an empty expectation show: lnRing does nothing through
    // SignalLinks, and lnCTS nothing through PulseLinks.
    struct Case {
        std::function<void()> Notify;
        Strings Expected;
    };
    const Case Cases[] = {
        {[&] { Port.SignalLinks(lnConnected, true); }, {"A:Connected=1", "B:Connected=1"}},
        {[&] { Port.SignalLinks(lnCTS, false); }, {"A:CTS=0", "B:CTS=0"}},
        {[&] { Port.SignalLinks(lnDSR, true); }, {"A:DSR=1", "B:DSR=1"}},
        {[&] { Port.SignalLinks(lnRLSD, true); }, {"A:RLSD=1", "B:RLSD=1"}},
        {[&] { Port.SignalLinks(lnRx, true); }, {"A:Rx=1", "B:Rx=1"}},
        {[&] { Port.SignalLinks(lnTx, false); }, {"A:Tx=0", "B:Tx=0"}},
        {[&] { Port.SignalLinks(lnRing, true); }, {}},
        {[&] { Port.SignalLinks(lnTxEmpty, true); }, {}},
        {[&] { Port.SignalLinks(lnRxFlag, true); }, {}},
        {[&] { Port.PulseLinks(lnRing); }, {"A:Ring", "B:Ring"}},
        {[&] { Port.PulseLinks(lnTxEmpty); }, {"A:TxEmpty", "B:TxEmpty"}},
        {[&] { Port.PulseLinks(lnRxFlag); }, {"A:RxFlag", "B:RxFlag"}},
        {[&] { Port.PulseLinks(lnCTS); }, {}},
        {[&] { Port.PulseLinks(lnConnected); }, {}},
        {[&] { Port.PassTxDataToLinks("abc", 3); }, {"A:TxData:abc", "B:TxData:abc"}},
    };
    for (std::size_t I = 0; I < std::size(Cases); ++I) {
        SCOPED_TRACE(I);
        Log.clear();
        Cases[I].Notify();
        EXPECT_EQ(Log, Cases[I].Expected);
    }

    // Attaching again puts a link at the end rather than in its former place, so the order turns
    // from A, B into B, A.
    Port.DetachLink(A);
    Port.AttachLink(A);
    Log.clear();
    Port.PulseLinks(lnRing);
    EXPECT_EQ(Log, (Strings{"B:Ring", "A:Ring"}));
}

TEST_F(LinksTest, UnassignedHooksAreSkipped) {
    A.OnRingSignal = [this](TObject*) { Log.push_back("A:Ring"); };
    // B comes first, so the walk has to step over its empty hooks to reach A at all.
    Port.AttachLink(B); // no hooks at all
    Port.AttachLink(A);
    Port.SignalLinks(lnCTS, true);
    Port.PassTxDataToLinks("x", 1);
    Port.PulseLinks(lnRing);
    EXPECT_EQ(Log, Strings{"A:Ring"});
}

TEST_F(LinksTest, HookThatRaisesEndsTheWalk) {
    A.OnCTSLine = [](TObject*, bool) { throw ESarnel(ErrModemStatus, 1); };
    B.OnCTSLine = [this](TObject*, bool) { Log.push_back("B"); };
    Port.AttachLink(A);
    Port.AttachLink(B);
    // The port does not catch what a hook raises: the exception reaches the caller of SignalLinks,
    // and B, which is later in the order, is not called.
    EXPECT_THROW(Port.SignalLinks(lnCTS, true), ESarnel);
    EXPECT_TRUE(Log.empty());
}

// Every link attached when a walk begins and still attached when its turn comes is called
// once; links attached meanwhile wait for the next walk.
TEST_F(LinksTest, HookThatDetachesOrAttachesLinksNeitherSkipsNorRepeatsOne) {
    TComLink C, D;
    struct Case {
        const char* Name;
        // Run from inside the hooks of A and B after these have logged; an empty one does nothing.
        // In "B detaches A" the list shrinks from A, B, C to B, C while B, at index 1, is being
        // called. A walk that simply went on to index 2 would miss C.
        std::function<void()> FromA, FromB;
        Strings Expected;
    };
    const Case Cases[] = {
        {"A detaches B", [&] { Port.DetachLink(B); }, {}, {"A", "C"}},
        {"B detaches A", {}, [&] { Port.DetachLink(A); }, {"A", "B", "C"}},
        {"A detaches itself", [&] { Port.DetachLink(A); }, {}, {"A", "B", "C"}},
        {"B detaches A and itself",
         {},
         [&] {
             Port.DetachLink(A);
             Port.DetachLink(B);
         },
         {"A", "B", "C"}},
        {"A moves itself to the end",
         [&] {
             Port.DetachLink(A);
             Port.AttachLink(A);
         },
         {},
         {"A", "B", "C"}},
        {"A attaches D", [&] { Port.AttachLink(D); }, {}, {"A", "B", "C"}},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        // The previous row may have left the links in another order or D attached, so all four are
        // taken off first. Detaching one that is not attached raises, which is expected here and
        // ignored.
        for (TComLink* Link : {&A, &B, &C, &D}) {
            try {
                Port.DetachLink(*Link);
            } catch (const ESarnel&) {
            }
        }
        Log.clear();
        A.OnRingSignal = [&](TObject*) {
            Log.push_back("A");
            if (Row.FromA) Row.FromA();
        };
        B.OnRingSignal = [&](TObject*) {
            Log.push_back("B");
            if (Row.FromB) Row.FromB();
        };
        C.OnRingSignal = [&](TObject*) { Log.push_back("C"); };
        D.OnRingSignal = [&](TObject*) { Log.push_back("D"); };
        Port.AttachLink(A);
        Port.AttachLink(B);
        Port.AttachLink(C);
        // A single walk per row: a link that moves to the end during it must not be called a
        // second time, and D, once attached, must not be called yet.
        Port.PulseLinks(lnRing);
        EXPECT_EQ(Log, Row.Expected);
    }
}

// The routines share one walk; each ends at the hook that frees the port.
TEST_F(LinksTest, HookThatFreesThePortEndsTheWalk) {
    struct Case {
        const char* Name;
        std::function<void(TTestPort&)> Notify;
    };
    const Case Cases[] = {
        {"SignalLinks", [](TTestPort& P) { P.SignalLinks(lnCTS, true); }},
        {"PulseLinks", [](TTestPort& P) { P.PulseLinks(lnRing); }},
        {"PassTxDataToLinks", [](TTestPort& P) { P.PassTxDataToLinks("x", 1); }},
    };
    for (const Case& Row : Cases) {
        SCOPED_TRACE(Row.Name);
        auto Doomed = std::make_unique<TTestPort>(nullptr);
        Log.clear();
        // Destroys the port while one of its own routines is still running. The hook itself is
        // stored in A, which belongs to the fixture and survives. After the hook returns, the walk
        // may touch neither the port nor its list.
        const auto free = [&](const char* Name) {
            Log.push_back(Name);
            Doomed.reset();
        };
        A.OnCTSLine = [&](TObject*, bool) { free("A"); };
        A.OnRingSignal = [&](TObject*) { free("A"); };
        A.OnTxData = [&](TObject*, const void*, int) { free("A"); };
        B.OnCTSLine = [&](TObject*, bool) { Log.push_back("B"); };
        B.OnRingSignal = [&](TObject*) { Log.push_back("B"); };
        B.OnTxData = [&](TObject*, const void*, int) { Log.push_back("B"); };
        Doomed->AttachLink(A);
        Doomed->AttachLink(B);
        // Doomed becomes null during the call, and Raw dangles once the hook has run, so only
        // Doomed and Log are examined afterwards.
        TTestPort* const Raw = Doomed.get();
        Row.Notify(*Raw);
        EXPECT_EQ(Doomed, nullptr);
        EXPECT_EQ(Log, Strings{"A"});
    }
}

TEST_F(LinksTest, RxDataLinkedFollowsOnlyAttachAndDetach) {
    const TRxBufEvent Takes = [](TObject*, const void*, int) {};
    Port.AttachLink(A);
    EXPECT_FALSE(Port.RxDataLinked());
    A.OnRxData = Takes;
    // AnyLinkTakesRxData looks at the hooks as they are now, whereas RxDataLinked returns an
    // answer stored at the last attach or detach.
    EXPECT_TRUE(Port.AnyLinkTakesRxData());
    EXPECT_FALSE(Port.RxDataLinked()); // until the next attach or detach
    // B takes no data itself; attaching it merely refreshes the stored answer, which now takes in
    // the hook A was given earlier.
    Port.AttachLink(B);
    EXPECT_TRUE(Port.RxDataLinked());
    A.OnRxData = nullptr;
    // The same holds the other way round: clearing A's hook shows in RxDataLinked once this detach
    // has refreshed it.
    Port.DetachLink(B);
    EXPECT_FALSE(Port.RxDataLinked());
}

} // namespace
} // namespace sarnel::test
