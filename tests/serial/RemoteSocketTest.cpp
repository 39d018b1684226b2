// The component on socket:// ports, against a peer of the test's own on 127.0.0.1, alike on
// every system: data both ways under each sync method, the far end going away as a lost device,
// the reopen that follows it, and the message for a kind of port the build lacks.
#include "platform/comm/net/TelnetCodec.h"
#include "serial/SarnelError.h"
#include "tests/serial/EventFixture.h"
#include "tests/support/LoopbackPeer.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace sarnel::test {
namespace {

using namespace std::chrono_literals;

class RawDeliveryTest : public EventTest, public ::testing::WithParamInterface<TSyncMethod> {
protected:
    RawDeliveryTest() {
        Port.SetPort(Peer.Name());
        Port.SetSyncMethod(GetParam());
    }

    LoopbackPeer Peer;
    TWatchedPort Port{nullptr};
};

INSTANTIATE_TEST_SUITE_P(SyncMethods, RawDeliveryTest,
                         ::testing::Values(smThreadSync, smWindowSync, smNone),
                         [](const auto& Info) { return syncMethodName(Info.param); });

TEST_P(RawDeliveryTest, DataBothWaysAndTheFarEndGoingAwayIsALoss) {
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
    ASSERT_TRUE(Peer.Accept());
    std::string Sent;
    for (int B = 0; B < 256; ++B)
        Sent.push_back(static_cast<char>(B));
    Sent += Sent;
    EXPECT_EQ(Port.WriteText(Sent), static_cast<int>(Sent.size()));
    EXPECT_EQ(Peer.Receive(Sent.size()), Sent);
    ASSERT_TRUE(Peer.Send(Sent));
    EXPECT_TRUE(PumpUntil([&] {
        std::lock_guard Guard(Lock);
        return Got.size() >= Sent.size();
    }));
    EXPECT_EQ(Got, Sent);

    // A far end that goes away is a device that went away: the port closes itself, says so
    // once, and shows no error.
    Peer.Drop();
    ASSERT_TRUE(PumpUntil([&] { return Lost > 0; }));
    EXPECT_EQ(Lost, 1);
    EXPECT_FALSE(Port.Connected());
    EXPECT_TRUE(Shown.empty()) << Shown.front();
}

TEST_F(EventTest, AutoReopenConnectsAgainWhenTheFarEndWentAway) {
    LoopbackPeer Peer;
    TWatchedPort Port{nullptr};
    Port.SetPort(Peer.Name());
    Port.SetAutoReopen(true);
    int Opened = 0, Lost = 0;
    Port.OnAfterOpen = [&](TObject*) { ++Opened; };
    Port.OnDeviceLost = [&](TObject*) { ++Lost; };
    Port.OpenPort();
    ASSERT_TRUE(Peer.Accept());
    Peer.Drop();
    ASSERT_TRUE(PumpUntil([&] { return Lost == 1; }));
    EXPECT_FALSE(Port.Connected());
    // The first retry comes after a second; it connects at once, as the peer listens.
    std::atomic<bool> Accepted{false};
    std::thread Second([&] { Accepted = Peer.Accept(15s); });
    EXPECT_TRUE(PumpUntil([&] { return Opened == 2; }, 15s));
    Second.join();
    EXPECT_TRUE(Accepted.load());
    EXPECT_TRUE(Port.Connected());
    EXPECT_EQ(Lost, 1);
    Port.ClosePort();
    EXPECT_FALSE(Port.Connected());
    EXPECT_TRUE(Shown.empty());
}

// A build without a Telnet library: the open of an rfc2217:// port fails with the reason.
TEST(RemoteSocketTest, AKindOfPortTheBuildLacksSaysSoInItsMessage) {
    if (win::TelnetCodec::Available()) GTEST_SKIP() << "this build speaks Telnet";
    LoopbackPeer Peer;
    TSarnel Port;
    Port.SetPort("rfc2217://127.0.0.1:" + std::to_string(Peer.Port()));
    try {
        Port.OpenPort();
        ADD_FAILURE() << "the port opened";
    } catch (const ESarnel& E) {
        EXPECT_EQ(E.Message(), "Unable to open com port (win error code: 50)");
        EXPECT_EQ(E.SystemReason(), "not available in this build");
    }
    EXPECT_FALSE(Port.Connected());
    EXPECT_FALSE(Peer.Pending());
}

} // namespace
} // namespace sarnel::test
