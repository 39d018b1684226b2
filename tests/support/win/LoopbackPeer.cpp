#include "tests/support/LoopbackPeer.h"

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace sarnel::test {

namespace {

using Clock = std::chrono::steady_clock;

class Winsock {
public:
    Winsock() : FError(::WSAStartup(MAKEWORD(2, 2), &FData)) {}
    ~Winsock() {
        if (FError == 0) ::WSACleanup();
    }
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
    int Error() const { return FError; }

private:
    // Declared before FError because WSAStartup, called in FError's initializer, writes into it;
    // members are initialized in declaration order.
    WSADATA FData{};
    int FError;
};

SOCKET socketOf(std::intptr_t s) {
    return static_cast<SOCKET>(s);
}

// Waits until s is readable (or writable) or until passes; false at the deadline. A failed
// connect or a closed connection counts as ready: the call that follows says which.
bool waitFor(SOCKET s, bool write, Clock::time_point until) {
    // Rounded up so that a remainder under a microsecond still polls instead of counting as
    // expired. With 1500 ms left, tv becomes 1 s and 500000 us.
    const auto left = std::chrono::ceil<std::chrono::microseconds>(until - Clock::now());
    if (left.count() <= 0) return false;
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    fd_set failed;
    FD_ZERO(&failed);
    FD_SET(s, &failed);
    timeval tv{static_cast<long>(left.count() / 1000000),
               static_cast<long>(left.count() % 1000000)};
    return ::select(0, write ? nullptr : &set, write ? &set : nullptr, &failed, &tv) > 0;
}

void nonBlocking(SOCKET s) {
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}

} // namespace

LoopbackPeer::LoopbackPeer() {
    static Winsock winsock;
    if (winsock.Error()) throw std::runtime_error("LoopbackPeer: no Winsock");
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The port stays 0, so the system picks a free one; getsockname below writes it back into this
    // struct for FPort.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof a;
    // Exclusive: no other socket may take the port while it is ours.
    const BOOL on = TRUE;
    if (s == INVALID_SOCKET ||
        ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on),
                     sizeof on) != 0 ||
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 4) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        if (s != INVALID_SOCKET) ::closesocket(s);
        throw std::runtime_error("LoopbackPeer: cannot listen on 127.0.0.1");
    }
    nonBlocking(s);
    FListen = static_cast<std::intptr_t>(s);
    FPort = ntohs(a.sin_port);
}

LoopbackPeer::~LoopbackPeer() {
    Drop();
    StopListening();
}

bool LoopbackPeer::Accept(std::chrono::milliseconds limit) {
    // The previous client goes first, even if no new one arrives in time.
    Drop();
    if (FListen == -1 || !waitFor(socketOf(FListen), false, Clock::now() + limit)) return false;
    const SOCKET s = ::accept(socketOf(FListen), nullptr, nullptr);
    if (s == INVALID_SOCKET) return false;
    nonBlocking(s);
    FClient = static_cast<std::intptr_t>(s);
    return true;
}

bool LoopbackPeer::Pending() {
    // Not zero: waitFor returns false without polling once its deadline has come.
    return FListen != -1 &&
           waitFor(socketOf(FListen), false, Clock::now() + std::chrono::milliseconds(1));
}

// Sends first and waits only when the socket would block. False can follow a partial send, and the
// count sent is not reported.
bool LoopbackPeer::Send(std::string_view bytes, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!bytes.empty()) {
        if (FClient == -1) return false;
        const int w = ::send(socketOf(FClient), bytes.data(),
                             static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX)), 0);
        if (w > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(w));
            continue;
        }
        if (w == SOCKET_ERROR && ::WSAGetLastError() != WSAEWOULDBLOCK) return false;
        if (!waitFor(socketOf(FClient), true, until)) return false;
    }
    return true;
}

std::string LoopbackPeer::Receive(std::size_t n, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    std::string got;
    char buffer[65536];
    while (got.size() < n && FClient != -1) {
        // Never asks for more than is still missing, so later bytes stay queued for the next call.
        // For n = 100000, a full first read of 65536 leaves 34464.
        const int want = static_cast<int>(std::min(sizeof buffer, n - got.size()));
        const int r = ::recv(socketOf(FClient), buffer, want, 0);
        if (r > 0) {
            got.append(buffer, static_cast<std::size_t>(r));
            continue;
        }
        if (r == 0) break;
        if (::WSAGetLastError() != WSAEWOULDBLOCK || !waitFor(socketOf(FClient), false, until))
            break;
    }
    return got;
}

void LoopbackPeer::Drop(bool reset) {
    if (FClient == -1) return;
    if (reset) {
        const linger l{1, 0}; // closesocket sends a reset
        ::setsockopt(socketOf(FClient), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l),
                     sizeof l);
    }
    ::closesocket(socketOf(FClient));
    FClient = -1;
}

// An accepted client stays connected; only Accept and Pending fail from here on.
void LoopbackPeer::StopListening() {
    if (FListen != -1) ::closesocket(socketOf(FListen));
    FListen = -1;
}

} // namespace sarnel::test
