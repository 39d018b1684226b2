/*
 * Drives the port through opening, closing and destruction against the simulated plug and checks
 * what each step announces, keeps and releases. Port handlers and the attached link write to one
 * Log, so a single comparison fixes the order between them. Plug supplies armed failures, call
 * counts and the device's open state, while Shown holds the messages of errors that did not reach
 * the caller as exceptions. The test that compares the whole Log of a successful open and close
 * sets an empty event set first, so no event thread runs meanwhile.
 */
#include "platform/comm/Comm.h"
#include "tests/serial/PortFixture.h"

#include <memory>

namespace sarnel::test {
namespace {

using Strings = std::vector<std::string>;

class LifecycleTest : public PortTest {
protected:
    // Link is attached to Port before each test body runs, so its entries belong in every
    // expectation on Log that involves an open or close of Port.
    LifecycleTest() {
        Port.SetPort(PlugName);
        LogPort(Port);
        LogLink(Link, "link");
        Port.AttachLink(Link);
    }

    TComLink Link; // outlives the port, which it is attached to
    TTestPort Port{nullptr};
};

TEST_F(LifecycleTest, NewPortIsClosedWithItsDefaultsAndSettersOnlyStore) {
    TTestPort Fresh(nullptr);
    EXPECT_FALSE(Fresh.Connected());
    EXPECT_EQ(Fresh.DeviceHandle(), win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(Fresh.BaudRate(), br9600);
    EXPECT_EQ(Fresh.CustomBaudRate(), 9600);
    EXPECT_EQ(Fresh.Port(), "COM1");
    EXPECT_EQ(Fresh.StopBits(), sbOneStopBit);
    EXPECT_EQ(Fresh.DataBits(), dbEight);
    EXPECT_EQ(Fresh.Events(), AllComEvents());
    EXPECT_EQ(Fresh.SyncMethod(), smThreadSync);
    EXPECT_EQ(Fresh.StoredGroups(), TSettingsGroups{sgBasic});
    EXPECT_TRUE(Fresh.RxCountMode());
    EXPECT_EQ(Fresh.WatcherPriority(), tpNormal);
    EXPECT_EQ(Fresh.FlowControl().FlowControl(), fcNone);
    EXPECT_EQ(Fresh.Parity().OwnerPort(), &Fresh);
    EXPECT_EQ(Fresh.Buffer().OwnerPort(), &Fresh);

    // The port is still closed, so none of these calls may reach the device. That includes
    // EndSettingsChange, called here without a preceding begin, and ClosePort on a port that was
    // never opened.
    Fresh.SetPort(PlugName);
    Fresh.SetBaudRate(br1200);
    Fresh.SetSyncMethod(smWindowSync);
    Fresh.Parity().SetCheck(true);
    Fresh.FlowControl().SetFlowControl(fcHardware);
    Fresh.Timeouts().SetReadInterval(5);
    Fresh.Buffer().SetInputSize(64);
    Fresh.EndSettingsChange();
    Fresh.ClosePort();
    EXPECT_EQ(Plug.CallCount("CreateFileA"), 0u);
    EXPECT_EQ(Plug.CallCount("SetCommState"), 0u);
    EXPECT_EQ(Plug.CallCount("SetCommTimeouts"), 0u);
    EXPECT_EQ(Plug.CallCount("SetupComm"), 0u);
}

TEST_F(LifecycleTest, OpenAndCloseAnnounceInOrderWithLinksFirst) {
    // With no events selected the open starts no event thread, as WatcherRunning confirms below,
    // so only OpenPort and ClosePort themselves produce entries.
    Port.SetEvents({});
    Port.FlowControl().SetControlDTR(dtrEnable); // the plug feeds DSR and RLSD from DTR
    bool DeviceOpenAtAfterClose = true;
    // Assigning a handler replaces the one set before it, so this one has to write the AfterClose
    // entry itself besides sampling the device state.
    Port.OnAfterClose = [&](TObject* Sender) {
        EXPECT_EQ(Sender, &Port);
        DeviceOpenAtAfterClose = Plug.IsOpen();
        Log.push_back("port:AfterClose");
    };

    Port.OpenPort();
    // Opening reports each line's present state, low ones included, and finishes one line for link
    // and port before starting the next.
    EXPECT_EQ(Log,
              (Strings{"port:BeforeOpen", "link:Connected=1", "port:AfterOpen", "link:CTS=0",
                       "port:CTS=0", "link:DSR=1", "port:DSR=1", "link:RLSD=1", "port:RLSD=1"}));
    EXPECT_TRUE(Port.Connected());
    EXPECT_FALSE(Port.WatcherRunning());
    Log.clear();
    Port.OpenPort();
    EXPECT_TRUE(Log.empty());

    // Closing groups the reports differently: the link hears about all three lines before the port
    // does. Each is reported as 0, even CTS, which was already 0 at the open.
    Port.ClosePort();
    EXPECT_EQ(Log,
              (Strings{"link:CTS=0", "link:DSR=0", "link:RLSD=0", "port:CTS=0", "port:DSR=0",
                       "port:RLSD=0", "port:BeforeClose", "link:Connected=0", "port:AfterClose"}));
    EXPECT_FALSE(DeviceOpenAtAfterClose);
    EXPECT_FALSE(Port.Connected());
    EXPECT_EQ(Port.DeviceHandle(), win::INVALID_HANDLE_VALUE);
    Log.clear();
    Port.ClosePort();
    EXPECT_TRUE(Log.empty());
}

TEST_F(LifecycleTest, WatchingPortHasItsThreadAndWindowOnlyWhileOpen) {
    const TSyncMethod Methods[] = {smThreadSync, smWindowSync, smNone};
    for (TSyncMethod Method : Methods) {
        SCOPED_TRACE(int(Method));
        Port.SetSyncMethod(Method);
        Port.SetConnected(true);
        EXPECT_TRUE(Port.Connected());
        EXPECT_TRUE(Port.WatcherRunning());
        // All three methods use an event thread, but only smWindowSync also needs a window to
        // carry events to the other thread.
        EXPECT_EQ(Port.NotifyWindow() != nullptr, Method == smWindowSync);
        Port.SetConnected(false);
        EXPECT_FALSE(Port.WatcherRunning());
        EXPECT_EQ(Port.NotifyWindow(), nullptr);
        EXPECT_FALSE(Plug.IsOpen());
    }
}

TEST_F(LifecycleTest, FailedOpenLeavesThePortClosedWithOnlyBeforeOpen) {
    struct Case {
        const char* Name;
        // Null means that the port name alone makes the open fail; otherwise the named call is
        // armed to fail once with the code in System. For SetupComm and 87, the exception must
        // carry ErrSetupComm and 87.
        const char* FailingCall;
        int Code, System;
    };
    const Case Cases[] = {
        {MissingPort, nullptr, ErrOpen, int(win::ERROR_FILE_NOT_FOUND)},
        {"", nullptr, ErrOpen, int(win::ERROR_FILE_NOT_FOUND)},
        {PlugName, "CreateFileA", ErrOpen, int(win::ERROR_ACCESS_DENIED)},
        {PlugName, "SetupComm", ErrSetupComm, 87},
        {PlugName, "SetCommState", ErrSetCommState, 31},
        {PlugName, "SetCommTimeouts", ErrSetCommTimeouts, 5},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(std::string(C.Name) + " " + (C.FailingCall ? C.FailingCall : ""));
        Log.clear();
        Port.SetPort(C.Name);
        if (C.FailingCall) Plug.FailNext(C.FailingCall, static_cast<win::DWORD>(C.System));
        try {
            Port.OpenPort();
            // ADD_FAILURE records the failure without leaving the test, so the remaining rows
            // still run.
            ADD_FAILURE() << "opened";
        } catch (const ESarnel& E) {
            EXPECT_EQ(E.FailureCode(), C.Code);
            EXPECT_EQ(E.SystemErrorCode(), C.System);
        }
        // The link and OnAfterOpen hear nothing of a failed open, even when the failure comes
        // after the device was opened, so no closing notice is owed either.
        EXPECT_EQ(Log, Strings{"port:BeforeOpen"});
        EXPECT_FALSE(Port.Connected());
        EXPECT_FALSE(Port.WatcherRunning());
        EXPECT_EQ(Port.DeviceHandle(), win::INVALID_HANDLE_VALUE);
        EXPECT_FALSE(Plug.IsOpen());
    }
    Log.clear();
    Port.SetPort(PlugName);
    Port.OpenPort(); // nothing was left behind
    EXPECT_TRUE(Port.Connected());
}

TEST_F(LifecycleTest, FailedPurgeKeepsThePortOpen) {
    Port.OpenPort();
    Log.clear();
    // The armed failure is used up by the first ClosePort, which is why the second one below
    // succeeds.
    Plug.FailNext("PurgeComm", win::ERROR_INVALID_HANDLE);
    try {
        Port.ClosePort();
        FAIL() << "closed";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.FailureCode(), ErrPurge);
        EXPECT_EQ(E.SystemErrorCode(), int(win::ERROR_INVALID_HANDLE));
    }
    // OnBeforeClose has already run when the purge fails, so a close that is retried announces it
    // again.
    EXPECT_EQ(Log.back(), "port:BeforeClose");
    EXPECT_TRUE(Port.Connected());
    EXPECT_TRUE(Plug.IsOpen());
    Port.ClosePort();
    EXPECT_FALSE(Plug.IsOpen());
}

TEST_F(LifecycleTest, DestroyingAnOpenPortClosesItBeforeFreeingItsSettings) {
    auto Doomed = std::make_unique<TTestPort>(nullptr);
    Doomed->SetPort(PlugName);
    // Link is now attached to two ports at once. The fixture's Port stays closed here, so the
    // link:Connected=0 entry below can only come from Doomed.
    Doomed->AttachLink(Link);
    LogPort(*Doomed);
    Doomed->OnAfterClose = [&](TObject* Sender) {
        // During destruction an object's dynamic type is the class whose destructor is running.
        // The cast therefore works only if the close happens no later than in the destructor of
        // TCustomSarnel; reading the buffer size also needs the settings object to be alive still.
        const auto& Closed = dynamic_cast<TCustomSarnel&>(*Sender);
        Log.push_back("port:AfterClose:" + std::to_string(Closed.Buffer().InputSize()));
    };
    Doomed->OpenPort();
    Log.clear();
    Doomed.reset();
    ASSERT_FALSE(Log.empty());
    EXPECT_EQ(Log.back(), "port:AfterClose:1024");
    EXPECT_NE(std::find(Log.begin(), Log.end(), "link:Connected=0"), Log.end());
    EXPECT_FALSE(Plug.IsOpen());
    EXPECT_TRUE(Shown.empty());
}

TEST_F(LifecycleTest, DestructorShowsAFailedCloseAndStillReleasesTheDevice) {
    auto Doomed = std::make_unique<TTestPort>(nullptr);
    Doomed->SetPort(PlugName);
    Doomed->SetSyncMethod(smWindowSync);
    Doomed->OpenPort();
    Plug.FailNext("PurgeComm", win::ERROR_INVALID_HANDLE);
    // Unlike ClosePort, which raises on a failed purge and leaves the port open, the destructor
    // has no caller to raise to: it shows the message and closes the device anyway.
    EXPECT_NO_THROW(Doomed.reset());
    EXPECT_EQ(Shown, Strings{"PurgeComm function failed (win error code: 6)"});
    EXPECT_FALSE(Plug.IsOpen());
}

// A control that follows a port it does not own, and takes its link off the port when
// the port goes away, as the lamps do.
class TFollower : public TComponent {
public:
    explicit TFollower(TCustomSarnel& APort) : TComponent(nullptr), Port(&APort) {
        // Asks for the opRemove notice that Notification below relies on to learn that the port is
        // going away.
        FreeNotification(Port);
        Port->AttachLink(Link);
    }
    ~TFollower() override {
        if (Port) Port->DetachLink(Link);
    }
    TCustomSarnel* Port;
    TComLink Link;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override {
        TComponent::Notification(AComponent, Operation);
        if (Operation == opRemove && AComponent == Port) {
            // The detach needs the port's list of links, so the notice must arrive while that list
            // still exists. Clearing Port afterwards keeps the destructor from detaching through a
            // dead pointer.
            Port->DetachLink(Link);
            Port = nullptr;
        }
    }
};

TEST_F(LifecycleTest, ControlsDetachTheirLinksWhileThePortIsDestroyed) {
    auto Doomed = std::make_unique<TTestPort>(nullptr);
    Doomed->SetPort(PlugName);
    TFollower Follower(*Doomed);
    Doomed->OpenPort();
    Doomed.reset();
    EXPECT_EQ(Follower.Port, nullptr);
}

TEST_F(LifecycleTest, HiddenWindowRunsPortEventsOnlyWhileOpen) {
    int Rings = 0;
    Port.OnRing = [&](TObject*) { ++Rings; };
    TMessage Ring{WM_PORTEVENT, win::EV_RING, 0, 0};
    // The window procedure is called directly, so no window or event thread is needed. On a closed
    // port the ring must be dropped although OnRing is assigned.
    Port.NotifyWindowProc(Ring);
    EXPECT_EQ(Rings, 0);

    Port.SetEvents({});
    Port.OpenPort();
    Port.NotifyWindowProc(Ring);
    EXPECT_EQ(Rings, 1);
    TMessage Unknown{WM_PORTEVENT, win::EV_PERR, 0, 0};
    Port.NotifyWindowProc(Unknown);
    // The ring bit counts only in a WM_PORTEVENT message. For another message the procedure leaves
    // OnRing alone and overwrites the initial result of 42 with 0.
    TMessage Other{win::WM_USER + 7, win::EV_RING, 0, 42};
    Port.NotifyWindowProc(Other);
    EXPECT_EQ(Other.Result, 0);
    EXPECT_EQ(Rings, 1);

    // An exception from a handler must not leave the window procedure; it is turned into a shown
    // message instead.
    Port.OnRing = [](TObject*) { throw ESarnel(ErrModemStatus, 9); };
    EXPECT_NO_THROW(Port.NotifyWindowProc(Ring));
    EXPECT_EQ(Shown, Strings{"GetCommModemStatus function failed (win error code: 9)"});
}

} // namespace
} // namespace sarnel::test
