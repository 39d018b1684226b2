// Sockets on POSIX: the descriptor is what the wait polls, and errno says why a call failed.
#include "platform/comm/net/Socket.h"

#include "platform/comm/core/Errors.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace sarnel::win {

namespace {

int fdOf(std::intptr_t s) {
    return static_cast<int>(s);
}

SocketError errorOf(int e) {
    return {e, WinErrorFromErrno(e), e == ETIMEDOUT, SocketWords::Errno};
}

} // namespace

int ResolveAddresses(const std::string& host, std::uint16_t port, bool numeric,
                     std::vector<SocketAddress>& out) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (numeric ? AI_NUMERICHOST : AI_ADDRCONFIG);
    addrinfo* list = nullptr;
    if (int e = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list)) return e;
    out.clear();
    for (const addrinfo* a = list; a; a = a->ai_next) {
        SocketAddress s;
        if (a->ai_addrlen > s.Bytes.size()) continue;
        s.Family = a->ai_family;
        s.Type = a->ai_socktype;
        s.Protocol = a->ai_protocol;
        std::memcpy(s.Bytes.data(), a->ai_addr, a->ai_addrlen);
        s.Length = a->ai_addrlen;
        out.push_back(s);
    }
    freeaddrinfo(list);
    return 0;
}

ResolverResult ClassifyResolver(int code) {
    switch (code) {
    case 0:
        return ResolverResult::Found;
    case EAI_NONAME:
    case EAI_NODATA:
        return ResolverResult::UnknownHost;
    case EAI_AGAIN:
        return ResolverResult::Again;
    case EAI_MEMORY:
        return ResolverResult::NoMemory;
    case EAI_CANCELED:
        return ResolverResult::Canceled;
    default:
        // EAI_FAIL, EAI_ADDRFAMILY, EAI_SYSTEM (whose errno is the resolver thread's, not
        // ours) and any other.
        return ResolverResult::Failed;
    }
}

NetSocket::~NetSocket() {
    Close();
}

// FEvent, FKept and FEndError are Windows'; here they keep their empty values.
NetSocket::NetSocket(NetSocket&& other) noexcept : FSocket(std::exchange(other.FSocket, -1)) {}

NetSocket& NetSocket::operator=(NetSocket&& other) noexcept {
    if (this != &other) {
        Close();
        FSocket = std::exchange(other.FSocket, -1);
    }
    return *this;
}

bool NetSocket::Valid() const noexcept {
    return FSocket >= 0;
}

// close() is not retried on EINTR: on Linux the descriptor is gone either way.
void NetSocket::Close() noexcept {
    if (FSocket >= 0) ::close(fdOf(FSocket));
    FSocket = -1;
    FEvent = 0;
    FKept = 0;
    FEndError = 0;
}

NetSocket NetSocket::Connect(const SocketAddress& a, bool& pending, SocketError& error) {
    pending = false;
    const int fd = ::socket(a.Family, a.Type | SOCK_NONBLOCK | SOCK_CLOEXEC, a.Protocol);
    if (fd < 0) {
        error = errorOf(errno);
        return {};
    }
    NetSocket s(fd, 0);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(a.Bytes.data()),
                  static_cast<socklen_t>(a.Length)) == 0)
        return s;
    if (errno != EINPROGRESS) {
        error = errorOf(errno);
        return {};
    }
    pending = true;
    return s;
}

bool NetSocket::AwaitConnect(TimePoint until, SocketError& error) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) {
            error = {ETIMEDOUT, WinErrorFromErrno(ETIMEDOUT), true, SocketWords::None};
            return false;
        }
        pollfd p{fdOf(FSocket), POLLOUT, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n <= 0) continue; // interrupted, or the deadline: looked at again above
        int e = 0;
        socklen_t len = sizeof e;
        if (getsockopt(fdOf(FSocket), SOL_SOCKET, SO_ERROR, &e, &len) != 0) e = errno;
        if (e) {
            error = errorOf(e);
            return false;
        }
        error = {};
        return true;
    }
}

void NetSocket::SetOptions() {
    const int fd = fdOf(FSocket);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A far end that vanished without a word (power, cable) is found within about 25 s while
    // the connection is idle. No TCP_USER_TIMEOUT: on Linux it also ends a connection whose far
    // end merely keeps its window shut (ser2net on a device nobody drains), and a stalled line
    // is no lost device; data that is never acknowledged at all is given up by the kernel's
    // retransmission limit (tcp_retries2).
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    const int idle = 10, interval = 5, count = 3;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

SocketStatus NetSocket::Send(const std::uint8_t* p, std::size_t n, std::size_t& sent,
                             SocketError& error) {
    sent = 0;
    const ssize_t w = ::send(fdOf(FSocket), p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w >= 0) {
        sent = static_cast<std::size_t>(w);
        return SocketStatus::Done;
    }
    const int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK) return SocketStatus::WouldBlock;
    if (e == EINTR) return SocketStatus::Interrupted;
    error = errorOf(e);
    return e == EPIPE ? SocketStatus::Gone : SocketStatus::Failed;
}

SocketStatus NetSocket::Receive(std::uint8_t* p, std::size_t n, std::size_t& got,
                                SocketError& error) {
    got = 0;
    const ssize_t r = ::recv(fdOf(FSocket), p, n, MSG_DONTWAIT);
    if (r >= 0) {
        got = static_cast<std::size_t>(r);
        return SocketStatus::Done;
    }
    const int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK) return SocketStatus::WouldBlock;
    if (e == EINTR) return SocketStatus::Interrupted;
    error = errorOf(e);
    return SocketStatus::Failed;
}

// A far end that sends with Nagle on (ser2net sets no TCP_NODELAY) holds the rest of its
// output until our acknowledgement comes. The kernel leaves quick-ack mode again by itself, so
// it is asked for after every read that took something.
void NetSocket::AcknowledgeAtOnce() {
    const int on = 1;
    setsockopt(fdOf(FSocket), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

std::size_t NetSocket::Unsent() const {
    int queued = 0;
    if (::ioctl(fdOf(FSocket), TIOCOUTQ, &queued) == 0 && queued > 0)
        return static_cast<std::size_t>(queued);
    return 0;
}

WaitSource NetSocket::Source(unsigned events) const {
    return {FSocket, events};
}

unsigned NetSocket::Happened(unsigned reported) {
    return reported; // poll said it as it is
}

} // namespace sarnel::win
