// An rfc2217:// port whose far end breaks the Telnet protocol: a listener of the test's own
// that storms the client with requests for options nobody offered and never reads a byte. The
// port is lost with its reason, and what the client holds stays within the codec's bound.
#include "platform/comm/Comm.h"
#include "platform/comm/core/Errors.h"
#include "platform/comm/core/Fd.h"
#include "platform/comm/net/TelnetCodec.h"
#include "tests/support/FdWait.h"
#include "tests/support/LoopHelpers.h"

#include <arpa/inet.h>
#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>

namespace sarnel::win {
namespace {

using namespace std::chrono_literals;
using test::Handle;

// The process's resident memory, from /proc/self/status.
std::size_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::size_t kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}

// A listener on 127.0.0.1 at a free port whose accepted connection takes in only a few KiB
// before it stops the client's sending.
class SilentListener {
public:
    SilentListener() : FListen(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        const int small = 4096;
        ::setsockopt(FListen.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(FListen.Get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(FListen.Get(), 1) != 0 ||
            ::getsockname(FListen.Get(), reinterpret_cast<sockaddr*>(&a), &len) != 0)
            FListen.Reset();
        FPort = ntohs(a.sin_port);
    }
    std::string Name() const { return "rfc2217://127.0.0.1:" + std::to_string(FPort); }
    // The client's connection, non-blocking; invalid when none came within the limit.
    Fd Accept(std::chrono::milliseconds limit) {
        if (test::WaitFd(FListen.Get(), POLLIN, -1, test::In(limit)) != test::WaitResult::Ready)
            return Fd();
        return Fd(::accept4(FListen.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    }

private:
    Fd FListen;
    int FPort = 0;
};

TEST(TelnetFaultTest, AFarEndThatAsksAndNeverReadsLosesThePort) {
    // Far more than the codec holds: a client that queued every answer would grow by as much.
    constexpr std::size_t kStorm = 256 * TelnetCodec::kOutputLimit;
    constexpr std::size_t kGrowthBound = 64 * TelnetCodec::kOutputLimit;
    SilentListener listener;
    Handle port = test::OpenPort(listener.Name());
    ASSERT_TRUE(port.Valid()) << GetLastError();
    Fd peer = listener.Accept(10s);
    ASSERT_TRUE(peer.Valid()) << "no connection from the client";
    COMMTIMEOUTS t{0, 0, 0, 0, 0};
    ASSERT_TRUE(SetCommTimeouts(port, &t));

    std::string chunk;
    for (int i = 0; chunk.size() < 64 * 1024; ++i)
        chunk += {'\xFF', i % 2 ? '\xFD' : '\xFB', static_cast<char>(100 + i % 100)}; // DO, WILL
    const std::size_t before = residentBytes();
    Fd stop(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    std::size_t stormed = 0;
    std::thread storm([&] {
        // Until the client stops taking it in (its port is lost) or the storm is over.
        while (stormed < kStorm) {
            const std::size_t n = test::WriteAll(peer.Get(), chunk, stop.Get(), test::In(60s));
            stormed += n;
            if (n < chunk.size()) break;
        }
    });

    // A read keeps the device busy with what arrives; it fails when the port is lost, at once
    // when that happened already.
    std::string buffer(100, '\0');
    Handle ev = test::NewEvent(true, false);
    OVERLAPPED ov{};
    ov.hEvent = ev;
    DWORD n = 0;
    const BOOL read = ReadFile(port, buffer.data(), 100, &n, &ov);
    DWORD error = GetLastError();
    if (!read && error == ERROR_IO_PENDING) {
        if (WaitForSingleObject(ev, 30000) != WAIT_OBJECT_0)
            port.Close(); // ends the read before its buffer goes
        else if (!GetOverlappedResult(port, &ov, &n, FALSE))
            error = GetLastError();
    }
    const ErrorReason reason = GetLastErrorReason();
    const std::size_t after = residentBytes();
    test::Signal(stop.Get());
    storm.join();

    EXPECT_LT(after, before + kGrowthBound) << stormed << " bytes stormed";
    ASSERT_FALSE(read);
    ASSERT_NE(error, ERROR_IO_PENDING) << "the port was not lost; " << stormed << " bytes stormed";
    EXPECT_EQ(error, ERROR_BAD_NET_RESP);
    EXPECT_EQ(reason.Error, ERROR_BAD_NET_RESP);
    EXPECT_STREQ(WinErrorText(reason.Error), "the far end broke the Telnet protocol");
    EXPECT_EQ(CommDeviceLost(port), ERROR_BAD_NET_RESP);
    EXPECT_FALSE(test::WriteAll(port, "x", 5000));
}

} // namespace
} // namespace sarnel::win
