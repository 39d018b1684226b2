// A device that vanishes under an open port: the close it forces, OnDeviceLost after it, and
// the wait for the device to return (AutoReopen), on the simulated plug and on ptys.

#include "platform/comm/core/DeviceName.h"
#include "platform/comm/tty/TtyTermios.h"
#include "serial/Links.h"
#include "tests/platform/store/TempDir.h"
#include "tests/serial/EventFixture.h"
#include "tests/support/PtyPlug.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <termios.h>

namespace sarnel::test {
namespace {

namespace fs = std::filesystem;

// Logs the close announcements, the link's notice and the loss, in order.
class LossTest : public EventTest {
protected:
    void Watch(TCustomSarnel& Port) {
        LogEvents(Port);
        Port.OnAfterOpen = [this](TObject*) { Events.Add("AfterOpen"); };
        Port.OnDeviceLost = [this](TObject*) { Events.Add("DeviceLost"); };
        Link.OnConnectedChange = [this](TObject*, bool On) { Events.Add(line("Link", On)); };
        Port.AttachLink(Link);
    }
    bool Lost() { return WaitFor("DeviceLost"); }

    TComLink Link;
};

const Strings LossAnnouncements{"CTS=0",  "DSR=0",      "RLSD=0",    "BeforeClose",
                                "Link=0", "AfterClose", "DeviceLost"};

class LossPerSyncMethod : public LossTest, public ::testing::WithParamInterface<TSyncMethod> {
protected:
    LossPerSyncMethod() {
        Port.SetPort(PlugName);
        Port.SetSyncMethod(GetParam());
        Watch(Port);
    }
    ~LossPerSyncMethod() override { Port.DetachLink(Link); }

    TWatchedPort Port{nullptr};
};

INSTANTIATE_TEST_SUITE_P(SyncMethods, LossPerSyncMethod,
                         ::testing::Values(smThreadSync, smWindowSync, smNone),
                         [](const auto& Info) { return syncMethodName(Info.param); });

TEST_P(LossPerSyncMethod, UnplugClosesThePortThenTellsOnce) {
    Port.OpenPort();
    Events.Clear();
    Plug.Unplug();
    ASSERT_TRUE(Lost());
    // Anything still queued would come now.
    Application().ProcessMessages();
    EXPECT_EQ(Events.Entries(), LossAnnouncements);
    EXPECT_FALSE(Port.Connected());
    EXPECT_FALSE(Port.Reopening()); // AutoReopen is off by default
    EXPECT_TRUE(Shown.empty());
    // A second loss is a second notice: plugged back, reopened, lost again.
    Plug.Replug();
    Events.Clear();
    Port.OpenPort();
    Plug.Unplug();
    ASSERT_TRUE(Lost());
    Application().ProcessMessages();
    const Strings Second = Events.Entries();
    EXPECT_EQ(std::count(Second.begin(), Second.end(), "DeviceLost"), 1);
}

TEST_P(LossPerSyncMethod, ReopensWhenThePlugReturns) {
    Port.SetAutoReopen(true);
    Port.SetBaudRate(br57600);
    Port.Parity().SetBits(prEven);
    Port.OpenPort();
    Plug.Unplug();
    ASSERT_TRUE(Lost());
    EXPECT_TRUE(Port.Reopening());
    Plug.Reset(); // another plug, as after a replug: nothing of the old one stays
    Plug.SetPacing(false);
    ASSERT_TRUE(PumpUntil([&] { return Port.Connected(); }));
    EXPECT_FALSE(Port.Reopening());
    EXPECT_TRUE(Events.Contains("AfterOpen"));
    EXPECT_EQ(Plug.LastDCB().BaudRate, 57600u);
    EXPECT_EQ(Plug.LastDCB().Parity, win::EVENPARITY);
    Events.Clear();
    Port.WriteText("back");
    EXPECT_TRUE(WaitFor("RxChar:4"));
    Port.ClosePort();
}

TEST_F(LossTest, ACloseInTheHandlerKeepsThePortClosed) {
    TWatchedPort Port(nullptr);
    Port.SetPort(PlugName);
    Watch(Port);
    Port.SetAutoReopen(true);
    Port.OnDeviceLost = [&](TObject*) {
        Events.Add("DeviceLost");
        Port.ClosePort();
    };
    Port.OpenPort();
    Plug.Unplug();
    ASSERT_TRUE(Lost());
    EXPECT_FALSE(Port.Reopening());
    Plug.Replug();
    Application().ProcessMessages();
    EXPECT_FALSE(Port.Connected());
    Port.DetachLink(Link);
}

TEST_F(LossTest, ThePortMayBeFreedInTheHandler) {
    auto Port = std::make_unique<TWatchedPort>(nullptr);
    Port->SetPort(PlugName);
    Port->SetAutoReopen(true);
    Port->OnDeviceLost = [&](TObject*) {
        Events.Add("DeviceLost");
        Port.reset();
    };
    Port->OpenPort();
    Plug.Unplug();
    ASSERT_TRUE(Lost());
    EXPECT_EQ(Port, nullptr);
    Plug.Replug();
    Application().ProcessMessages();
    EXPECT_FALSE(Plug.IsOpen());
}

// Whatever ends the wait, the plug's return no longer opens the port.
TEST_F(LossTest, ClosePortPortChangeOrSwitchingOffEndTheWait) {
    const std::function<void(TCustomSarnel&)> Enders[] = {
        [](TCustomSarnel& P) { P.ClosePort(); },
        [](TCustomSarnel& P) { P.SetPort("LOOPBACK2"); },
        [](TCustomSarnel& P) { P.SetAutoReopen(false); },
    };
    for (const auto& End : Enders) {
        TWatchedPort Port(nullptr);
        Port.SetPort(PlugName);
        Port.SetAutoReopen(true);
        Port.OnDeviceLost = [&](TObject*) { Events.Add("DeviceLost"); };
        Port.OpenPort();
        Events.Clear();
        Plug.Unplug();
        ASSERT_TRUE(Lost());
        ASSERT_TRUE(Port.Reopening());
        End(Port);
        EXPECT_FALSE(Port.Reopening());
        Plug.Replug();
        Application().ProcessMessages();
        EXPECT_FALSE(Port.Connected());
    }
}

// A stable name that is a link, as udev's /dev/serial/by-id names are, repointed to the
// device's new node when it returns.
class PtyReturnTest : public LossTest {
protected:
    PtyReturnTest() {
        fs::create_directory(Dir / "by-id");
        Point(First->Path());
        Port.SetPort(Name.string());
        Port.SetBaudRate(br57600);
        Port.SetDataBits(dbSeven);
        Port.Parity().SetBits(prOdd);
        Port.SetStopBits(sbTwoStopBits);
        Port.SetAutoReopen(true);
        Watch(Port);
    }
    ~PtyReturnTest() override { Port.DetachLink(Link); }

    // Replaces the link in one step, as udev does.
    void Point(const std::string& Target) {
        const fs::path Made = Dir / "by-id" / ".new";
        fs::create_symlink(Target, Made);
        fs::rename(Made, Name);
    }

    TTempDir Dir;
    const fs::path Name = Dir / "by-id" / "usb-Maker_Adapter_0001-if00-port0";
    std::unique_ptr<PtyPlug> First = std::make_unique<PtyPlug>();
    TWatchedPort Port{nullptr};
};

TEST_F(PtyReturnTest, ALinkRepointedToANewPtyReopensWithEverySetting) {
    Port.OpenPort();
    First->CloseMaster();
    ASSERT_TRUE(Lost());
    ASSERT_TRUE(Port.Reopening());
    Events.Clear();
    PtyPlug Second;
    Point(Second.Path());
    ASSERT_TRUE(PumpUntil([&] { return Port.Connected(); }));
    EXPECT_EQ(Events.Entries().front(), "Link=1");
    // A pty keeps 8 data bits without parity whatever it is asked for; speed and stop
    // bits show that the settings were applied to the new device.
    termios Attr{};
    ASSERT_EQ(::tcgetattr(Second.Slave(), &Attr), 0);
    EXPECT_TRUE(Attr.c_cflag & CSTOPB);
    EXPECT_FALSE(Attr.c_lflag & ICANON);
    win::TtyAttr Speed{};
    ASSERT_EQ(win::GetTtyAttr(Second.Slave(), Speed), 0);
    EXPECT_EQ(Speed.OSpeed, 57600u);
    Events.Clear();
    Port.WriteText("again");
    EXPECT_TRUE(WaitFor("RxChar:5"));
    Port.ClosePort();
}

// One loss is one notice, whichever thread delivers: the port that came back on the new pty
// stays open, and its data flows, with no second notice from the device that went.
class PtyReturnPerSyncMethod : public PtyReturnTest,
                               public ::testing::WithParamInterface<TSyncMethod> {
protected:
    PtyReturnPerSyncMethod() { Port.SetSyncMethod(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(SyncMethods, PtyReturnPerSyncMethod,
                         ::testing::Values(smThreadSync, smWindowSync, smNone),
                         [](const auto& Info) { return syncMethodName(Info.param); });

TEST_P(PtyReturnPerSyncMethod, OneLossIsOneNotice) {
    Port.OpenPort();
    First->CloseMaster();
    ASSERT_TRUE(Lost());
    PtyPlug Second;
    Point(Second.Path());
    ASSERT_TRUE(PumpUntil([&] { return Port.Connected(); }));
    Port.WriteText("again");
    ASSERT_TRUE(WaitFor("RxChar:5"));
    // Whatever the old device or its event thread still had queued comes now.
    Application().ProcessMessages();
    const Strings Seen = Events.Entries();
    EXPECT_EQ(std::count(Seen.begin(), Seen.end(), "DeviceLost"), 1);
    EXPECT_TRUE(Port.Connected());
    EXPECT_FALSE(Port.Reopening());
    Port.ClosePort();
}

// A far end that goes with every holder of its pty frees the pty's number, and the next pty
// may take it at once: its node has the same numbers as the one that went, and it is a new
// device all the same.
TEST_F(PtyReturnTest, ANewPtyUnderTheLostOnesNumberIsANewDevice) {
    Port.OpenPort();
    const std::string Number = First->Path();
    First.reset(); // the master, and the slave the plug held
    ASSERT_TRUE(Lost());
    // devpts hands out the lowest free number, and other programs' ptys come and go.
    std::vector<std::unique_ptr<PtyPlug>> Others;
    std::unique_ptr<PtyPlug> Second;
    while (!Second && Others.size() < 16) {
        auto Next = std::make_unique<PtyPlug>();
        (Next->Path() == Number ? Second : Others.emplace_back()) = std::move(Next);
    }
    if (!Second) GTEST_SKIP() << "another program took " << Number;
    // The link still names the number: the new pty under it is the device's return.
    ASSERT_TRUE(PumpUntil([&] { return Port.Connected(); }));
    Port.WriteText("again");
    EXPECT_TRUE(WaitFor("RxChar:5"));
    Port.ClosePort();
}

TEST_F(PtyReturnTest, ALinkThatComesBackAsAFileOrALoopEndsTheWaitWithAnError) {
    std::vector<std::string> Subjects; // the error names the port that waited
    Application().SetExceptionDisplay([&](TObject*, const std::exception& E) {
        Shown.push_back(E.what());
        Subjects.push_back(TApplication::DisplaySubject(E));
    });
    struct Case {
        const char* What;
        std::function<void(const fs::path&)> Make;
    };
    const Case Cases[] = {
        {"a file", [](const fs::path& At) { WriteText(At, "not a tty"); }},
        {"a link loop",
         [](const fs::path& At) {
             fs::create_symlink(At.filename().string() + ".b", At);
             fs::create_symlink(At.filename(), At.string() + ".b");
         }},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.What);
        auto Pty = std::make_unique<PtyPlug>();
        fs::remove(Name);
        fs::remove(Name.string() + ".b");
        Point(Pty->Path());
        Shown.clear();
        Port.OpenPort();
        Events.Clear();
        Pty->CloseMaster();
        ASSERT_TRUE(Lost());
        ASSERT_TRUE(Port.Reopening());
        fs::remove(Name);
        C.Make(Name);
        ASSERT_TRUE(PumpUntil([&] { return !Port.Reopening(); }));
        EXPECT_FALSE(Port.Connected());
        ASSERT_EQ(Shown.size(), 1u);
        EXPECT_EQ(Subjects.back(), "Port: " + Port.Port());
    }
}

TEST_F(PtyReturnTest, ADanglingLinkIsNotYetThere) {
    Port.OpenPort();
    First->CloseMaster();
    ASSERT_TRUE(Lost());
    Point(Dir.Path() / "ttyUSB7"); // the link came before its node
    Application().ProcessMessages();
    EXPECT_TRUE(Port.Reopening());
    EXPECT_TRUE(Shown.empty());
    // Opening it directly says why it cannot.
    Port.SetAutoReopen(false);
    EXPECT_THROW(Port.OpenPort(), ESarnel);
}

TEST(RemoteNames, WaitForTheirReturnByRetrying) {
    EXPECT_TRUE(win::ReturnsWithoutNotice("rfc2217://host:2217"));
    EXPECT_TRUE(win::ReturnsWithoutNotice("\\\\.\\socket://10.0.0.1:4000"));
    EXPECT_FALSE(win::ReturnsWithoutNotice("/dev/serial/by-id/usb-x"));
    EXPECT_FALSE(win::ReturnsWithoutNotice("LOOPBACK"));
    EXPECT_FALSE(win::ReturnsWithoutNotice("ttyUSB0"));
}

} // namespace
} // namespace sarnel::test
