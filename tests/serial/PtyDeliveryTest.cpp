// The event thread on a real tty: a pseudo-terminal whose master echoes like a loop-back
// plug, under each of the three sync methods.

#include "tests/serial/EventFixture.h"
#include "tests/support/PtyPlug.h"

#include <atomic>
#include <cstdint>
#include <random>

namespace sarnel::test {
namespace {

// FNV-1a over a byte stream, so order matters as well as content.
class TChecksum {
public:
    void Add(const std::string& Bytes) {
        for (unsigned char B : Bytes)
            FValue = (FValue ^ B) * 0x100000001B3ull;
    }
    std::uint64_t Value() const { return FValue; }

private:
    std::uint64_t FValue = 0xCBF29CE484222325ull;
};

class PtyDeliveryTest : public EventTest, public ::testing::WithParamInterface<TSyncMethod> {
protected:
    PtyDeliveryTest() {
        Port.SetPort(Pty.Path());
        Port.SetSyncMethod(GetParam());
        LogEvents(Port);
    }

    PtyPlug Pty;
    TWatchedPort Port{nullptr};
};

INSTANTIATE_TEST_SUITE_P(SyncMethods, PtyDeliveryTest,
                         ::testing::Values(smThreadSync, smWindowSync, smNone),
                         [](const auto& Info) { return syncMethodName(Info.param); });

TEST_P(PtyDeliveryTest, EightMebibytesComeBackWhole) {
    constexpr std::size_t Total = 8u << 20;
    constexpr std::size_t Chunk = 4096;
    // Bytes still on their way when the next write starts. A writer that also runs the
    // handlers (on the GUI thread) reads nothing while it writes, so it keeps them within
    // what the pty and the port's input queue hold: an echo that cannot write back stops
    // reading what is written.
    constexpr std::size_t Window = Chunk;
    Port.Buffer().SetInputSize(65536);

    TChecksum Got;
    std::atomic<std::size_t> Received{0};
    Port.OnRxChar = [&](TObject*, int Count) {
        std::string Text;
        Port.ReadText(Text, Count);
        Got.Add(Text);
        Received.fetch_add(Text.size(), std::memory_order_release);
        Application().WakeGuiThread();
    };
    Port.OpenPort();

    std::mt19937 Random(5);
    TChecksum Sent;
    std::string Block(Chunk, '\0');
    for (std::size_t Done = 0; Done < Total; Done += Chunk) {
        for (char& C : Block)
            C = static_cast<char>(Random());
        Sent.Add(Block);
        ASSERT_EQ(Port.WriteText(Block), static_cast<int>(Chunk));
        ASSERT_TRUE(PumpUntil([&] { return Done + Chunk - Received.load() <= Window; }));
    }
    ASSERT_TRUE(PumpUntil([&] { return Received.load(std::memory_order_acquire) >= Total; }));
    Port.ClosePort();
    EXPECT_EQ(Received.load(), Total);
    EXPECT_EQ(Got.Value(), Sent.Value());
}

TEST_P(PtyDeliveryTest, VanishedDeviceClosesThePortThenTellsOnce) {
    Port.OnDeviceLost = [&](TObject*) { Events.Add("DeviceLost"); };
    Port.OpenPort();
    Events.Clear();
    Pty.CloseMaster();
    ASSERT_TRUE(WaitFor("DeviceLost"));
    EXPECT_FALSE(Port.Connected());
    Port.ClosePort(); // closed already: nothing more
    Application().ProcessMessages();
    EXPECT_EQ(Events.Entries(),
              (Strings{"CTS=0", "DSR=0", "RLSD=0", "BeforeClose", "AfterClose", "DeviceLost"}));
    EXPECT_TRUE(Shown.empty());
}

} // namespace
} // namespace sarnel::test
