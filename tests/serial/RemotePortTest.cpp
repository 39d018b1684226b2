// The port component on remote ports: through a real ser2net under each sync method, with
// the line events of a server that reports them, the far end going away, and an open that
// waits for a connection while the GUI thread goes on serving its queue. (socket:// against a
// peer of the test's own: RemoteSocketTest, on every system.)
#include "platform/comm/net/NetConnect.h"
#include "serial/SarnelError.h"
#include "tests/serial/EventFixture.h"
#include "tests/serial/GuiWaits.h"
#include "tests/serial/QueuedWork.h"
#include "tests/support/RfcServer.h"
#include "tests/support/Ser2net.h"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sarnel::test {
namespace {

using namespace std::chrono_literals;

class RemoteDeliveryTest : public EventTest, public ::testing::WithParamInterface<TSyncMethod> {
protected:
    RemoteDeliveryTest() {
        Port.SetPort(Server.RfcName());
        Port.SetSyncMethod(GetParam());
        LogEvents(Port);
    }

    Ser2net Server;
    TWatchedPort Port{nullptr};
};

INSTANTIATE_TEST_SUITE_P(SyncMethods, RemoteDeliveryTest,
                         ::testing::Values(smThreadSync, smWindowSync, smNone),
                         [](const auto& Info) { return syncMethodName(Info.param); });

TEST_P(RemoteDeliveryTest, DataComesBackThroughTheEchoAndTheServerGoingAwayIsALoss) {
    std::string Got;
    std::mutex Lock;
    Port.OnRxChar = [&](TObject*, int Count) {
        std::string Text;
        Port.ReadText(Text, Count);
        {
            std::lock_guard Guard(Lock);
            Got += Text;
        }
        Application().WakeGuiThread();
    };
    int Lost = 0;
    Port.OnDeviceLost = [&](TObject*) { ++Lost; };
    Port.OpenPort();
    std::string Sent;
    for (int B = 0; B < 256; ++B)
        Sent.push_back(static_cast<char>(B));
    Sent += Sent;
    EXPECT_EQ(Port.WriteText(Sent), static_cast<int>(Sent.size()));
    EXPECT_TRUE(PumpUntil([&] {
        std::lock_guard Guard(Lock);
        return Got.size() >= Sent.size();
    }));
    EXPECT_EQ(Got, Sent);

    // A far end that goes away is a device that went away: the port closes itself, says so
    // once, and shows no error.
    Server.Stop();
    ASSERT_TRUE(PumpUntil([&] { return Lost > 0; }));
    EXPECT_EQ(Lost, 1);
    EXPECT_FALSE(Port.Connected());
    EXPECT_TRUE(Shown.empty()) << Shown.front();
}

TEST_F(EventTest, LineEventsOfTheFarEndReachTheHandlers) {
    RfcServer Server;
    TWatchedPort Port{nullptr};
    Port.SetPort(Server.Name());
    LogEvents(Port);
    Port.OpenPort();
    ASSERT_TRUE(Server.WaitRequest(11, 0xFF)); // the event thread set its masks
    Server.Notify(107, 0x11);                  // CTS came on
    EXPECT_TRUE(WaitFor("CTS=1"));
    Server.Notify(106, 0x08); // a framing error
    EXPECT_TRUE(WaitFor("Error"));
    Server.Notify(106, 0x10);
    EXPECT_TRUE(WaitFor("Break"));
    EXPECT_TRUE(Port.ModemSignals().Contains(msCTS));
    Port.ClosePort();
}

// A socket listening on 127.0.0.1 at a free port; Address says where.
int listenOnLoopback(int Backlog, sockaddr_in& Address) {
    const int Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    Address = sockaddr_in{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Len = sizeof Address;
    ::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    ::listen(Fd, Backlog);
    ::getsockname(Fd, reinterpret_cast<sockaddr*>(&Address), &Len);
    return Fd;
}

// A listener whose accept queue is full: a further connect gets no answer at all.
class SilentListener {
public:
    SilentListener() {
        sockaddr_in A{};
        FListen = listenOnLoopback(0, A);
        FPort = ntohs(A.sin_port);
        for (int& Fd : FFill) {
            Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(Fd, reinterpret_cast<sockaddr*>(&A), sizeof A);
        }
        // With a backlog of 0 the queue is full once it holds one connection.
        pollfd P{FListen, POLLIN, 0};
        EXPECT_EQ(::poll(&P, 1, 10000), 1) << "no connection reached the listener's queue";
    }
    ~SilentListener() {
        for (int Fd : FFill)
            ::close(Fd);
        ::close(FListen);
    }
    int Port() const { return FPort; }

private:
    int FListen = -1;
    int FPort = 0;
    int FFill[3] = {-1, -1, -1};
};

// The other thread's call is queued before the open begins (the stand-in event loop hears of
// it), so it is the open's wait that serves it, however late the thread got to run.
TEST_F(EventTest, AnOpenThatWaitsForTheFarEndKeepsServingTheGuiQueue) {
    SilentListener Listener;
    win::SetRemoteConnectTimeout(1500ms);
    TWatchedPort Port{nullptr};
    Port.SetPort("rfc2217://127.0.0.1:" + std::to_string(Listener.Port()));
    bool Opening = false;
    bool ServedWhileOpening = false;
    std::optional<TSyncingThread> Other;
    {
        TQueuedWork Queued;
        Other.emplace([&] { Application().Synchronize([&] { ServedWhileOpening = Opening; }); });
        ASSERT_TRUE(Queued.Wait()) << "the other thread's call was not queued";
    }
    Opening = true;
    int Error = 0;
    try {
        Port.OpenPort();
    } catch (const ESarnel& E) {
        Error = E.SystemErrorCode();
    }
    Opening = false;
    Other->Join();
    win::SetRemoteConnectTimeout(5000ms);
    EXPECT_EQ(Error, static_cast<int>(win::ERROR_TIMEOUT));
    EXPECT_TRUE(ServedWhileOpening);
    EXPECT_FALSE(Port.Connected());
}

} // namespace
} // namespace sarnel::test
