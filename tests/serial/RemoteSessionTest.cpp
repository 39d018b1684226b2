// The component on rfc2217:// ports from the open to a far end given up: what the open sends to
// the far device (each control line and the flow control once, as configured), what the open
// and the read-back of the confirmed settings wait for (the line settings' answers, never those
// of DTR and RTS), and the reason a port gives when the far end stopped answering.
#include "platform/comm/net/NetConnect.h"
#include "serial/SarnelError.h"
#include "tests/serial/PortFixture.h"
#include "tests/support/GuiPump.h"
#include "tests/support/PortSocket.h"
#include "tests/support/RfcServer.h"
#include "tests/support/Ser2net.h"

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>

namespace sarnel::test {
namespace {

using namespace std::chrono_literals;

// SET-CONTROL values (RFC 2217) of the flow control and the two control lines.
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint32_t kNoFlow = 1, kXonXoff = 2, kHardware = 3, kDtrOn = 8, kDtrOff = 9,
                        kRtsOn = 11, kRtsOff = 12;

bool controlLine(const RfcServer::Request& R) {
    return R.Command == kSetControl &&
           (R.Value == kDtrOn || R.Value == kDtrOff || R.Value == kRtsOn || R.Value == kRtsOff);
}

// Runs Act on a thread of its own unless Done comes within Limit: it ends a wait that would
// otherwise last far longer than the test (an answer time set to ten minutes). Fired says
// whether it had to.
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds Limit, std::function<void()> Act)
        : FThread([this, Limit, Act = std::move(Act)] {
              std::unique_lock Lock(FLock);
              if (FChanged.wait_for(Lock, Limit, [&] { return FDone; })) return;
              FFired = true;
              Lock.unlock();
              Act();
          }) {}
    ~Watchdog() { Done(); }
    void Done() {
        {
            std::lock_guard Lock(FLock);
            FDone = true;
        }
        FChanged.notify_all();
        if (FThread.joinable()) FThread.join();
    }
    bool Fired() const { return FFired; }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FDone = false;
    bool FFired = false;
    std::thread FThread;
};

// The time a setting's answer is awaited, for the length of a test.
class AnswerTime {
public:
    explicit AnswerTime(std::chrono::milliseconds Limit) : FSaved(win::RemoteAnswerTimeout()) {
        win::SetRemoteAnswerTimeout(Limit);
    }
    ~AnswerTime() { win::SetRemoteAnswerTimeout(FSaved); }

private:
    std::chrono::milliseconds FSaved;
};

using RemoteSessionTest = PortTest;

// Many boards reset when DTR or RTS moves: an open sends each control line and the flow control
// once, in the state configured, and nothing before it. Under hardware flow the far end drives
// RTS itself, so RTS is not sent.
TEST_F(RemoteSessionTest, TheOpenSendsEachControlLineAndTheFlowControlOnceAsConfigured) {
    struct Case {
        const char* Name;
        TDTRFlowControl Dtr;
        TRTSFlowControl Rts;
        TFlowControl Flow;
        std::vector<std::uint32_t> Sent; // SET-CONTROL values, sorted
    } Cases[] = {
        {"lines off, no flow control", dtrDisable, rtsDisable, fcNone, {kNoFlow, kDtrOff, kRtsOff}},
        {"DTR off, hardware flow control",
         dtrDisable,
         rtsDisable,
         fcHardware,
         {kHardware, kDtrOff}},
        {"lines on, software flow control",
         dtrEnable,
         rtsEnable,
         fcSoftware,
         {kXonXoff, kDtrOn, kRtsOn}},
    };
    for (const Case& C : Cases) {
        SCOPED_TRACE(C.Name);
        RfcServer Server;
        TSarnel Port(nullptr);
        Port.SetPort(Server.Name());
        Port.FlowControl().SetFlowControl(C.Flow);
        Port.FlowControl().SetControlDTR(C.Dtr);
        if (C.Flow != fcHardware) Port.FlowControl().SetControlRTS(C.Rts);
        Port.OpenPort();
        // The event thread's notification masks follow the settings.
        ASSERT_TRUE(Server.WaitRequest(11, 0xFF));
        std::vector<std::uint32_t> Sent;
        for (const RfcServer::Request& R : Server.Requests())
            if (R.Command == kSetControl) Sent.push_back(R.Value);
        std::sort(Sent.begin(), Sent.end());
        EXPECT_EQ(Sent, C.Sent);
        Port.ClosePort();
    }
}

// The confirmed settings of an open port, as the plug tester reads them right after the open,
// while the far end never answers for DTR and RTS: the wait ends with the line settings'
// answers. The answer time is ten minutes, so a wait for the control lines would only end by
// the watchdog, which takes the far end away.
TEST_F(RemoteSessionTest, TheOpenWaitsForTheLineSettingsAnswersOnly) {
    const AnswerTime LongWait(10min);
    auto Check = [&](TSarnel& Port, const std::function<void()>& TakeAway, int Baud) {
        Watchdog Guard(30s, TakeAway);
        Port.OpenPort();
        TConfirmedSettings C;
        try {
            C = Port.ConfirmedSettings();
        } catch (const std::exception& E) {
            ADD_FAILURE() << E.what();
        }
        Guard.Done();
        EXPECT_FALSE(Guard.Fired()) << "the open waited for answers to DTR and RTS";
        EXPECT_TRUE(C.Remote);
        EXPECT_EQ(C.BaudRate, Baud);
        EXPECT_EQ(C.DataBits, dbSeven);
        EXPECT_EQ(C.Parity, prEven);
        EXPECT_EQ(C.StopBits, sbTwoStopBits);
        EXPECT_EQ(C.FlowControl, fcNone);
        EXPECT_FALSE(C.ModemControl);
        Port.ClosePort();
    };
    auto Configure = [](TSarnel& Port, const std::string& Name) {
        Port.SetPort(Name);
        Port.SetBaudRate(br57600);
        Port.SetDataBits(dbSeven);
        Port.Parity().SetBits(prEven);
        Port.SetStopBits(sbTwoStopBits);
        Port.FlowControl().SetFlowControl(fcNone);
    };
    {
        SCOPED_TRACE("the test's own server, which takes 19200 whatever is asked");
        RfcServer Server;
        Server.SetAnswering(true, 19200);
        Server.WithholdAnswers(controlLine);
        TSarnel Port(nullptr);
        Configure(Port, Server.Name());
        Check(
            Port, [&] { Server.Close(); }, 19200);
        const std::vector<RfcServer::Request> Sent = Server.Requests();
        EXPECT_TRUE(std::any_of(Sent.begin(), Sent.end(), controlLine));
    }
    {
        SCOPED_TRACE("ser2net on a pseudo-terminal, which cannot set DTR or RTS");
        Ser2net Server(PtyPlug::Manual);
        TSarnel Port(nullptr);
        Configure(Port, Server.RfcName());
        Check(
            Port, [&] { Server.Stop(); }, 57600);
    }
}

// A connection the kernel gives up on ends with ETIMEDOUT: the far end stopped answering. Its
// keepalive would take half a minute, so the test lets the connection give up after a second
// without progress (TCP_USER_TIMEOUT on the port's socket) while ser2net's device is not
// drained: the write under way fails with that reason, and the port is lost.
TEST_F(RemoteSessionTest, AFarEndThatStoppedAnsweringIsLostWithThatReason) {
    Ser2net Server(PtyPlug::Manual);
    TSarnel Port(nullptr);
    Port.SetPort(Server.RfcName());
    Port.Timeouts().SetWriteTotalConstant(0);
    Port.Timeouts().SetWriteTotalMultiplier(0);
    int Lost = 0;
    Port.OnDeviceLost = [&](TObject*) { ++Lost; };
    Port.OpenPort();
    const int Fd = PortSocket(Server.RfcPort());
    ASSERT_GE(Fd, 0);
    const unsigned GiveUpMs = 1000;
    ASSERT_EQ(::setsockopt(Fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &GiveUpMs, sizeof GiveUpMs), 0);
    Watchdog Guard(30s, [&] { Server.Stop(); });
    std::string Reason;
    int Code = 0;
    try {
        Port.WriteText(std::string(16u << 20, 'w'));
    } catch (const ESarnel& E) {
        Reason = E.SystemReason();
        Code = E.SystemErrorCode();
    }
    Guard.Done();
    EXPECT_FALSE(Guard.Fired()) << "the connection was not given up";
    EXPECT_EQ(Code, static_cast<int>(win::ERROR_SEM_TIMEOUT));
    EXPECT_EQ(Reason, "the far end stopped answering");
    EXPECT_TRUE(PumpUntil([&] { return Lost == 1; }));
    EXPECT_FALSE(Port.Connected());
}

} // namespace
} // namespace sarnel::test
