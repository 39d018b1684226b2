// socket:// through the serial API against a peer of the test's own on 127.0.0.1, alike on
// every system: every byte value both ways, bulk data each way through full socket buffers, the
// events a waiter is given, the far end closing under a read, and the opens that fail, among
// them a kind of port the build lacks.
#include "platform/comm/Comm.h"
#include "platform/comm/core/Errors.h"
#include "platform/comm/net/TelnetCodec.h"
#include "tests/support/LoopHelpers.h"
#include "tests/support/LoopbackPeer.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace sarnel::win {
namespace {

using test::Handle;
using test::LoopbackPeer;
using namespace std::chrono_literals;

// Every byte value, repeated: no byte repeats within 251.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i % 251);
    return s;
}

std::string everyByte(int times) {
    std::string s;
    for (int t = 0; t < times; ++t)
        for (int b = 0; b < 256; ++b)
            s.push_back(static_cast<char>(b));
    return s;
}

class RawSocketTest : public ::testing::Test {
protected:
    // A port connected to the peer, which has taken the connection.
    Handle connect() {
        Handle port = test::OpenPort(Peer.Name());
        EXPECT_TRUE(port.Valid()) << GetLastError();
        EXPECT_TRUE(Peer.Accept());
        return port;
    }

    LoopbackPeer Peer;
};

TEST_F(RawSocketTest, EveryByteValueBothWays) {
    Handle port = connect();
    ASSERT_TRUE(port.Valid());
    const std::string bytes = everyByte(4);
    ASSERT_TRUE(test::WriteAll(port, bytes));
    EXPECT_EQ(Peer.Receive(bytes.size()), bytes);
    ASSERT_TRUE(Peer.Send(bytes));
    EXPECT_EQ(test::ReadUpTo(port, bytes.size()), bytes);
}

// More than the sockets' buffers and the port's queues hold, each way in turn: the side that
// sends waits for room again and again, and the one that takes is told of more each time.
TEST_F(RawSocketTest, BulkDataEachWayThroughFullBuffers) {
    Handle port = connect();
    ASSERT_TRUE(port.Valid());
    const std::string data = pattern(16u << 20);
    std::string got;
    std::thread reader([&] { got = Peer.Receive(data.size(), 60s); });
    const bool wrote = test::WriteAll(port, data, 60000);
    reader.join();
    EXPECT_TRUE(wrote);
    EXPECT_TRUE(got == data) << "the peer took " << got.size() << " bytes in order up to "
                             << std::mismatch(got.begin(), got.end(), data.begin()).first -
                                    got.begin();

    bool sent = false;
    std::thread writer([&] { sent = Peer.Send(data, 60s); });
    const std::string read = test::ReadUpTo(port, data.size(), 60000);
    writer.join();
    EXPECT_TRUE(sent);
    EXPECT_TRUE(read == data) << "the port read " << read.size() << " bytes";
}

// A waiter hears of input as it comes, and of the output gone once the system has taken it.
TEST_F(RawSocketTest, AWaiterIsToldOfInputAndOfOutputSent) {
    Handle port = connect();
    ASSERT_TRUE(port.Valid());
    ASSERT_TRUE(SetCommMask(port, EV_RXCHAR | EV_TXEMPTY));
    Handle ev = test::NewEvent();
    auto waitFor = [&](DWORD wanted, const auto& cause) {
        OVERLAPPED ov{};
        ov.hEvent = ev;
        DWORD mask = 0, n = 0;
        if (!WaitCommEvent(port, &mask, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING) return DWORD(0);
            cause();
            if (WaitForSingleObject(ev, 10000) != WAIT_OBJECT_0) {
                SetCommMask(port, 0); // ends the wait before its record goes
                GetOverlappedResult(port, &ov, &n, TRUE);
                return DWORD(0);
            }
            if (!GetOverlappedResult(port, &ov, &n, FALSE)) return DWORD(0);
        }
        return mask & wanted;
    };
    EXPECT_EQ(waitFor(EV_RXCHAR, [&] { ASSERT_TRUE(Peer.Send("x")); }), EV_RXCHAR);
    EXPECT_EQ(test::ReadUpTo(port, 1), "x");
    DWORD written = 0;
    OVERLAPPED wov{};
    Handle wev = test::NewEvent();
    wov.hEvent = wev;
    EXPECT_EQ(waitFor(EV_TXEMPTY,
                      [&] {
                          if (!WriteFile(port, "yz", 2, &written, &wov)) {
                              ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
                          }
                      }),
              EV_TXEMPTY);
    ASSERT_EQ(WaitForSingleObject(wev, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(Peer.Receive(2), "yz");
}

// The far end closes the connection under a pending read: what it sent first still arrives,
// and the read then fails as on a device that went away. (A reset: NetSocketTest, on POSIX only,
// as Wine reports a reset as a plain close.)
TEST_F(RawSocketTest, TheFarEndClosingEndsAPendingRead) {
    Handle port = connect();
    ASSERT_TRUE(port.Valid());
    COMMTIMEOUTS t{0, 0, 0, 0, 0}; // a read waits for all it asked for
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    std::string buffer(1000, '\0');
    Handle ev = test::NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD n = 0;
    ASSERT_FALSE(ReadFile(port, buffer.data(), DWORD(buffer.size()), &n, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    ASSERT_TRUE(Peer.Send("last words"));
    Peer.Drop();
    if (WaitForSingleObject(ev, 10000) != WAIT_OBJECT_0) {
        port.Close(); // ends the read before its buffer and record go
        FAIL() << "the read outlived the connection by 10 s";
    }
    EXPECT_FALSE(GetOverlappedResult(port, &ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_GEN_FAILURE);
    EXPECT_EQ(buffer.substr(0, n), "last words");
}

TEST_F(RawSocketTest, OpensThatFailSayWhy) {
    const std::string port = std::to_string(Peer.Port());
    const struct {
        std::string Name;
        DWORD Error;
    } cases[] = {
        {"socket://127.0.0.1:0", ERROR_INVALID_NAME},
        {"socket://127.1:" + port, ERROR_INVALID_NAME},
        {"socket://[127.0.0.1]:" + port, ERROR_INVALID_NAME},
        {"socket://::1:" + port, ERROR_INVALID_NAME},
        {"socket://127.0.0.1:" + port + "/x", ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Handle h = test::OpenPort(c.Name);
        EXPECT_FALSE(h.Valid());
        EXPECT_EQ(GetLastError(), c.Error);
    }
    EXPECT_FALSE(Peer.Pending()) << "an invalid name was connected";
    Peer.StopListening();
    Handle refused = test::OpenPort("socket://127.0.0.1:" + port);
    EXPECT_FALSE(refused.Valid());
    EXPECT_EQ(GetLastError(), ERROR_CONNECTION_REFUSED);
}

// A build without a Telnet library offers raw ports only: an rfc2217:// name is refused before
// anything is connected, with a number whose text says why.
TEST_F(RawSocketTest, AKindOfPortTheBuildLacksIsRefusedUnconnected) {
    if (TelnetCodec::Available()) GTEST_SKIP() << "this build speaks Telnet";
    Handle h = test::OpenPort("rfc2217://127.0.0.1:" + std::to_string(Peer.Port()));
    EXPECT_FALSE(h.Valid());
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_STREQ(WinErrorText(ERROR_NOT_SUPPORTED), "not available in this build");
    EXPECT_FALSE(Peer.Pending());
}

} // namespace
} // namespace sarnel::win
