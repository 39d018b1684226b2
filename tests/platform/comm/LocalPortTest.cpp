// A local port that the runner names in SARNEL_TEST_COM, whose far end echoes every byte: on
// Windows a COM port through kernel32 (under Wine, one mapped to a pty the runner made), on
// POSIX a tty. Settings, data both ways, timeouts, purge and a close under a pending read, all
// through this layer's calls. Skipped when no port is named: the test never picks one itself.
#include "platform/comm/Comm.h"
#include "tests/support/LoopHelpers.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace sarnel::win {
namespace {

using test::Handle;
using Clock = std::chrono::steady_clock;

std::string portName() {
    const char* name = std::getenv("SARNEL_TEST_COM");
    return name ? name : "";
}

class LocalPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        FName = portName();
        if (FName.empty()) GTEST_SKIP() << "no port named: SARNEL_TEST_COM is not set";
        FPort = test::OpenPort(FName);
        ASSERT_TRUE(FPort.Valid()) << FName << ": error " << GetLastError();
        DCB dcb{};
        ASSERT_TRUE(GetCommState(FPort, &dcb));
        dcb.BaudRate = 115200;
        ASSERT_TRUE(SetCommState(FPort, &dcb)) << GetLastError();
        ASSERT_TRUE(SetupComm(FPort, 64 * 1024, 64 * 1024));
        COMMTIMEOUTS t = test::ImmediateTimeouts();
        ASSERT_TRUE(SetCommTimeouts(FPort, &t));
        ASSERT_TRUE(PurgeComm(FPort, PURGE_RXCLEAR | PURGE_TXCLEAR));
    }

    // A pattern whose every position differs from its neighbours for a long stretch.
    static std::string pattern(std::size_t n) {
        std::string s(n, '\0');
        for (std::size_t i = 0; i < n; ++i)
            s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        return s;
    }

    std::string FName;
    Handle FPort;
};

TEST_F(LocalPortTest, SettingsAreSetAndReadBack) {
    DCB dcb{};
    ASSERT_TRUE(GetCommState(FPort, &dcb));
    dcb.BaudRate = 57600;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = TWOSTOPBITS;
    ASSERT_TRUE(SetCommState(FPort, &dcb)) << GetLastError();
    DCB back{};
    ASSERT_TRUE(GetCommState(FPort, &back));
    EXPECT_EQ(back.BaudRate, 57600u);
    EXPECT_EQ(back.ByteSize, 8);
    EXPECT_EQ(back.Parity, NOPARITY);
    EXPECT_EQ(back.StopBits, TWOSTOPBITS);

    // What no device takes is refused, and leaves the settings as they were.
    struct Bad {
        const char* What;
        void (*Spoil)(DCB&);
    };
    const Bad cases[] = {
        {"9 data bits", [](DCB& d) { d.ByteSize = 9; }},
        {"no rate", [](DCB& d) { d.BaudRate = 0; }},
        {"parity 5", [](DCB& d) { d.Parity = 5; }},
    };
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.What);
        DCB bad = back;
        c.Spoil(bad);
        EXPECT_FALSE(SetCommState(FPort, &bad));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        DCB now{};
        ASSERT_TRUE(GetCommState(FPort, &now));
        EXPECT_EQ(now.BaudRate, 57600u);
        EXPECT_EQ(now.StopBits, TWOSTOPBITS);
    }

    COMMPROP prop{};
    ASSERT_TRUE(GetCommProperties(FPort, &prop));
    EXPECT_EQ(prop.dwCurrentRxQueue, 64u * 1024);
}

// Hundreds of KiB out while they come back: the writer on its own thread, the reader here, so
// that neither the echo nor either queue holds the other up.
TEST_F(LocalPortTest, DataGoesOutAndComesBackWhole) {
    const std::string sent = pattern(384 * 1024);
    bool written = false;
    std::thread writer([&] { written = test::WriteAll(FPort, sent, 60000); });
    const std::string back = test::ReadUpTo(FPort, sent.size(), 60000);
    writer.join();
    EXPECT_TRUE(written);
    ASSERT_EQ(back.size(), sent.size()) << "device lost with error " << CommDeviceLost(FPort)
                                        << " (system error " << GetLastErrorReason().Errno << ")";
    EXPECT_TRUE(back == sent) << "the bytes came back changed";
}

// A waiter on EV_RXCHAR is woken by what arrives, through the device's own pending read.
TEST_F(LocalPortTest, ArrivingBytesEndAWaitForThem) {
    ASSERT_TRUE(SetCommMask(FPort, EV_RXCHAR));
    Handle ev = test::NewEvent(true, false);
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD mask = 0;
    if (!WaitCommEvent(FPort, &mask, &ov)) {
        ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    }
    ASSERT_TRUE(test::WriteAll(FPort, "ping"));
    ASSERT_EQ(WaitForSingleObject(ev, 10000), WAIT_OBJECT_0) << "no EV_RXCHAR within 10 s";
    DWORD done = 0;
    ASSERT_TRUE(GetOverlappedResult(FPort, &ov, &done, FALSE));
    EXPECT_TRUE(mask & EV_RXCHAR);
    EXPECT_EQ(test::ReadUpTo(FPort, 4), "ping");
}

// Whichever thread looks at the port starts its next read on the device, and the system ends
// a thread's reads with the thread: the port goes on as before, its bytes all there.
TEST_F(LocalPortTest, AThreadThatDroveThePortMayEnd) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        DWORD seen = 0;
        std::thread([&] {
            if (test::WriteAll(FPort, "abc")) seen = test::CountUntil(FPort, 3);
        }).join();
        ASSERT_EQ(seen, 3u);
        ASSERT_TRUE(test::WriteAll(FPort, "defg"));
        EXPECT_EQ(test::ReadUpTo(FPort, 7), "abcdefg");
        EXPECT_EQ(CommDeviceLost(FPort), 0u);
    }
}

TEST_F(LocalPortTest, ReadsEndAsTheirTimeoutsSay) {
    // Nothing comes: a total timeout ends the read with nothing, after its time.
    COMMTIMEOUTS t{};
    t.ReadTotalTimeoutConstant = 300;
    ASSERT_TRUE(SetCommTimeouts(FPort, &t));
    char buffer[16];
    DWORD got = 99;
    const auto start = Clock::now();
    ASSERT_TRUE(ReadFile(FPort, buffer, sizeof buffer, &got, nullptr)) << GetLastError();
    const auto took = Clock::now() - start;
    EXPECT_EQ(got, 0u);
    EXPECT_GE(took, std::chrono::milliseconds(250));

    // Return at once with what is there: nothing yet, then what came back.
    t = test::ImmediateTimeouts();
    ASSERT_TRUE(SetCommTimeouts(FPort, &t));
    ASSERT_TRUE(ReadFile(FPort, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 0u);
    ASSERT_TRUE(test::WriteAll(FPort, "abc"));
    ASSERT_EQ(test::CountUntil(FPort, 3), 3u);

    // First byte or constant: returns as soon as bytes are queued.
    t = {MAXDWORD, MAXDWORD, 5000, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(FPort, &t));
    ASSERT_TRUE(ReadFile(FPort, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(std::string(buffer, got), "abc");
}

TEST_F(LocalPortTest, PurgeEmptiesTheInputQueue) {
    ASSERT_TRUE(test::WriteAll(FPort, pattern(100)));
    ASSERT_EQ(test::CountUntil(FPort, 100), 100u) << "the echo did not come back";
    ASSERT_TRUE(PurgeComm(FPort, PURGE_RXCLEAR));
    DWORD errors = 0;
    COMSTAT stat{};
    ASSERT_TRUE(ClearCommError(FPort, &errors, &stat));
    EXPECT_EQ(stat.cbInQue, 0u);
    // What comes after the purge is there as it came.
    ASSERT_TRUE(test::WriteAll(FPort, "after"));
    EXPECT_EQ(test::ReadUpTo(FPort, 5), "after");
}

// Closing under a pending read ends it (its event set), and lets the device go: the port
// opens again at once. (A second opener meanwhile is the device's to refuse: Wine lets it in.)
TEST_F(LocalPortTest, CloseEndsAPendingReadAndFreesThePort) {
    COMMTIMEOUTS t{}; // a read waits for all its bytes
    ASSERT_TRUE(SetCommTimeouts(FPort, &t));
    Handle ev = test::NewEvent(true, false);
    OVERLAPPED ov{};
    ov.hEvent = ev;
    char buffer[64];
    ASSERT_FALSE(ReadFile(FPort, buffer, sizeof buffer, nullptr, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    FPort.Close();
    EXPECT_EQ(WaitForSingleObject(ev, 10000), WAIT_OBJECT_0) << "the read did not end";
    EXPECT_NE(ov.Internal, 0u) << "the read ended as if it had completed";

    Handle again = test::OpenPort(FName);
    ASSERT_TRUE(again.Valid()) << "the port did not open again: error " << GetLastError();
}

} // namespace
} // namespace sarnel::win
