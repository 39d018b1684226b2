// The TCP connection under a remote port: what the port holds while the program reads more
// slowly than the far end sends, a far end that stops reading (a stalled line, not a lost
// device), and acknowledgements that do not keep a far end waiting for them.
#include "platform/comm/Comm.h"
#include "tests/support/FdWait.h"
#include "tests/support/LoopHelpers.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/PortSocket.h"
#include "tests/support/Ser2net.h"

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace sarnel::win {
namespace {

using test::Handle;
using test::PtyPlug;
using test::Ser2net;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The resident memory of this process.
std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// A far end of the test's own that sends without end: one connection, to which a thread
// writes the bytes 0, 1, ... 255 over and over (IAC doubled when it speaks Telnet) until told
// to stop or until it has sent its limit. Every write ends at the stop.
class StreamingPeer {
public:
    StreamingPeer(bool telnet, std::size_t limit) : FLimit(limit) {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(FListen, 1) != 0 ||
            ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("StreamingPeer: listen");
        FPort = ntohs(a.sin_port);
        FStop = ::eventfd(0, EFD_CLOEXEC);
        for (int r = 0; r < 64; ++r)
            for (int b = 0; b < 256; ++b) {
                FBlock.push_back(static_cast<char>(b));
                if (telnet && b == 0xFF) FBlock.push_back(static_cast<char>(b));
            }
        FThread = std::thread([this] { run(); });
    }
    ~StreamingPeer() {
        Stop();
        ::close(FListen);
        ::close(FStop);
    }
    int Port() const { return FPort; }
    std::size_t Sent() const { return FSent.load(); }
    void Stop() {
        test::Signal(FStop);
        if (FThread.joinable()) FThread.join();
        if (FClient >= 0) ::close(FClient);
        FClient = -1;
    }

private:
    void run() {
        if (test::WaitFd(FListen, POLLIN, FStop, test::In(10s)) != test::WaitResult::Ready) return;
        FClient = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        while (FClient >= 0 && FSent.load() < FLimit) {
            const std::size_t n = test::WriteAll(FClient, FBlock, FStop, test::NoDeadline);
            FSent += n;
            if (n < FBlock.size()) return; // stopped, or the port went away
        }
    }

    std::size_t FLimit;
    int FListen = -1, FClient = -1, FStop = -1, FPort = 0;
    std::string FBlock;
    std::atomic<std::size_t> FSent{0};
    std::thread FThread;
};

// What the program reads of the stream; false at the first byte out of its place.
class StreamCheck {
public:
    bool Take(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i, ++FAt)
            if (p[i] != static_cast<std::uint8_t>(FAt)) return false;
        return true;
    }
    std::size_t At() const { return FAt; }

private:
    std::size_t FAt = 0;
};

// A far end sends 256 MiB as fast as the kernel takes it while the program takes 64 KiB every
// 20 ms (about 3 MiB/s): what the port holds beyond its input queue stays one read's worth,
// whatever it has handed on so far, and the rest waits in TCP. Memory is sampled after each
// MiB the program took, up to 12 MiB; the stream arrives whole and in order.
TEST(NetSocketTest, APortHoldsItsInputQueueWhateverTheFarEndSends) {
    constexpr std::size_t kStream = 256u << 20, kTake = 64u << 10, kRead = 12u << 20;
    constexpr std::size_t kBound = 2u << 20;
    for (bool telnet : {false, true}) {
        SCOPED_TRACE(telnet ? "rfc2217" : "socket");
        StreamingPeer peer(telnet, kStream);
        Handle port = test::OpenPort((telnet ? "rfc2217://127.0.0.1:" : "socket://127.0.0.1:") +
                                     std::to_string(peer.Port()));
        ASSERT_TRUE(port.Valid()) << GetLastError();
        ASSERT_TRUE(SetupComm(port, kTake, kTake));
        COMMTIMEOUTS t = test::ImmediateTimeouts();
        ASSERT_TRUE(SetCommTimeouts(port, &t));
        std::vector<std::uint8_t> buffer(kTake);
        StreamCheck check;
        auto takeSome = [&] {
            DWORD n = 0;
            OVERLAPPED ov{};
            Handle ev = test::NewEvent();
            ov.hEvent = ev;
            const bool done = ReadFile(port, buffer.data(), DWORD(kTake), &n, &ov) ||
                              (GetLastError() == ERROR_IO_PENDING &&
                               WaitForSingleObject(ev, 10000) == WAIT_OBJECT_0 &&
                               GetOverlappedResult(port, &ov, &n, FALSE));
            std::this_thread::sleep_for(20ms);
            return done && check.Take(buffer.data(), n);
        };
        // Until the port's own buffers and this test's are in use: what they take is the start.
        while (check.At() < kTake * 8)
            ASSERT_TRUE(takeSome()) << "at byte " << check.At();
        const std::size_t start = residentBytes();
        std::size_t highest = start;
        std::ostringstream series;
        const auto limit = Clock::now() + 60s;
        for (std::size_t next = check.At() + (1u << 20); check.At() < kRead;) {
            ASSERT_TRUE(takeSome()) << "at byte " << check.At();
            ASSERT_LT(Clock::now(), limit) << "the program took " << check.At() << " bytes";
            if (check.At() < next) continue;
            next += 1u << 20;
            const std::size_t rss = residentBytes();
            highest = std::max(highest, rss);
            series << " " << (check.At() >> 20) << "/" << (peer.Sent() >> 20) << ":"
                   << (long(rss) - long(start)) / 1024;
        }
        peer.Stop();
        // Read / sent MiB : KiB over the start.
        std::printf("resident memory while read/sent MiB grew: %s\n", series.str().c_str());
        EXPECT_LE(highest - start, kBound) << "read/sent MiB:KiB grown" << series.str();
    }
}

// The pattern a write sends: no byte repeats within 251.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(i % 251);
    return s;
}

// A write that ends within limitMs (by its own write timeout); false when it failed to.
bool timedWrite(HANDLE port, const std::string& bytes, DWORD& written, DWORD limitMs) {
    Handle ev = test::NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    written = 0;
    if (WriteFile(port, bytes.data(), DWORD(bytes.size()), &written, &ov)) return true;
    if (GetLastError() != ERROR_IO_PENDING) return false;
    if (WaitForSingleObject(ev, limitMs) != WAIT_OBJECT_0) {
        ADD_FAILURE() << "the write did not end within " << limitMs << " ms";
        PurgeComm(port, PURGE_TXABORT);
        GetOverlappedResult(port, &ov, &written, TRUE);
        return false;
    }
    return GetOverlappedResult(port, &ov, &written, FALSE);
}

// ser2net on a device that nobody drains stops reading its connection, and holds our output
// back for as long as that lasts: a stalled line, not a lost device. A write ends by its
// write timeout with what the port took, as on a tty; the connection has no limit on how long
// data may wait for the far end's window, only keepalive for a far end that stops answering.
// Once the device drains, everything written arrives, in order, and the port goes on.
TEST(NetSocketTest, AFarEndThatStopsReadingHoldsWritesUntilTheirTimeout) {
    const std::string data = pattern(16u << 20); // more than ser2net, the pty and TCP hold
    for (bool telnet : {true, false}) {
        SCOPED_TRACE(telnet ? "rfc2217" : "socket");
        Ser2net server(PtyPlug::Manual);
        Handle port = test::OpenPort(telnet ? server.RfcName() : server.RawName());
        ASSERT_TRUE(port.Valid()) << GetLastError();
        const int fd = test::PortSocket(telnet ? server.RfcPort() : server.RawPort());
        ASSERT_GE(fd, 0);
        EXPECT_EQ(test::SocketOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT), 0);
        EXPECT_EQ(test::SocketOption(fd, SOL_SOCKET, SO_KEEPALIVE), 1);
        const int idle = test::SocketOption(fd, IPPROTO_TCP, TCP_KEEPIDLE);
        const int interval = test::SocketOption(fd, IPPROTO_TCP, TCP_KEEPINTVL);
        const int count = test::SocketOption(fd, IPPROTO_TCP, TCP_KEEPCNT);
        EXPECT_GE(idle, 1);
        EXPECT_GE(interval, 1);
        EXPECT_GE(count, 2);                    // one probe lost on the way is no loss
        EXPECT_LE(idle + interval * count, 60); // a far end gone is found within a minute

        COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 2000};
        ASSERT_TRUE(SetCommTimeouts(port, &t));
        DWORD written = 0;
        ASSERT_TRUE(timedWrite(port, data, written, 30000)) << GetLastError();
        EXPECT_GT(written, 0u);
        EXPECT_LT(written, data.size());
        EXPECT_EQ(CommDeviceLost(port), 0u);
        DWORD more = 0;
        ASSERT_TRUE(timedWrite(port, "x", more, 30000)) << GetLastError();
        EXPECT_EQ(more, 0u); // still stalled: the next write times out too
        EXPECT_EQ(CommDeviceLost(port), 0u);

        // What the port took waits partly in its own queue, which moves while a call on the
        // port runs: the next write carries it on as the device drains.
        std::string got;
        std::thread drain([&] { got = server.Pty().Read(written + 5, 60s); });
        const bool after = test::WriteAll(port, "after");
        drain.join();
        EXPECT_TRUE(after);
        EXPECT_EQ(got.size(), written + 5);
        EXPECT_TRUE(got == data.substr(0, written) + "after") << "the bytes arrived out of order";
    }
}

// ser2net sets no TCP_NODELAY: the rest of an echo waits in its kernel until this side
// acknowledges the first part. A delayed acknowledgement holds it up to 40 ms, so the port
// acknowledges at once what it has read: the connection is in quick-ack mode after every read
// that took something, until the port sends again. Each exchange looks right after the first
// part of the echo came in (the count looks at the socket, as nobody waits on the port); the
// rest follows.
TEST(NetSocketTest, WhatThePortReadsIsAcknowledgedAtOnce) {
    constexpr std::size_t kRequest = 4096;
    const std::string request = pattern(kRequest);
    for (bool telnet : {true, false}) {
        SCOPED_TRACE(telnet ? "rfc2217" : "socket");
        Ser2net server;
        Handle port = test::OpenPort(telnet ? server.RfcName() : server.RawName());
        ASSERT_TRUE(port.Valid()) << GetLastError();
        const int fd = test::PortSocket(telnet ? server.RfcPort() : server.RawPort());
        ASSERT_GE(fd, 0);
        int delayed = 0;
        for (int i = -3; i < 20; ++i) { // the first ones while the Telnet negotiation settles
            ASSERT_TRUE(test::WriteAll(port, request));
            ASSERT_GE(test::CountUntil(port, 1), 1u);
            if (i >= 0 && test::SocketOption(fd, IPPROTO_TCP, TCP_QUICKACK) != 1) ++delayed;
            ASSERT_EQ(test::ReadUpTo(port, kRequest, 10000), request);
        }
        EXPECT_EQ(delayed, 0) << "of 20 exchanges";
    }
}

// A far end that resets the connection under a pending read ends it with that reason.
TEST(NetSocketTest, AResetUnderAPendingReadIsItsReason) {
    test::LoopbackPeer peer;
    Handle port = test::OpenPort(peer.Name());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    ASSERT_TRUE(peer.Accept());
    COMMTIMEOUTS t{0, 0, 0, 0, 0}; // a read waits for all it asked for
    ASSERT_TRUE(SetCommTimeouts(port, &t));
    std::string buffer(1000, '\0');
    Handle ev = test::NewEvent();
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD n = 0;
    ASSERT_FALSE(ReadFile(port, buffer.data(), DWORD(buffer.size()), &n, &ov));
    ASSERT_EQ(GetLastError(), ERROR_IO_PENDING);
    peer.Drop(true);
    if (WaitForSingleObject(ev, 10000) != WAIT_OBJECT_0) {
        port.Close(); // ends the read before its buffer and record go
        FAIL() << "the read outlived the connection by 10 s";
    }
    EXPECT_FALSE(GetOverlappedResult(port, &ov, &n, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_NETNAME_DELETED);
}

} // namespace
} // namespace sarnel::win
