/*
 * Plays the far end of a TCP connection on the caller's own thread: it listens on a loopback port,
 * holds one accepted client at a time, and sends, receives or drops on request. The sockets are
 * non-blocking, and waitFor bounds the waits by a deadline. Accept has to succeed before Send or
 * Receive can move bytes; Drop leaves the listener open for another Accept.
 */
#include "tests/support/LoopbackPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace sarnel::test {

namespace {

using Clock = std::chrono::steady_clock;

int fdOf(std::intptr_t s) {
    return static_cast<int>(s);
}

// Waits until fd has events or until passes; false at the deadline.
bool waitFor(int fd, short events, Clock::time_point until) {
    for (;;) {
        // Recomputed each round, so a signal does not lengthen the wait. Rounding up turns a
        // remaining 0.4 ms into a 1 ms poll; rounding down would spin with a timeout of 0.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        // An error or a hang-up counts as ready too; the caller's next socket call reports it.
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

} // namespace

LoopbackPeer::LoopbackPeer() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) ::close(fd);
        throw std::runtime_error("LoopbackPeer: cannot listen on 127.0.0.1");
    }
    FListen = fd;
    FPort = ntohs(a.sin_port);
}

LoopbackPeer::~LoopbackPeer() {
    Drop();
    StopListening();
}

bool LoopbackPeer::Accept(std::chrono::milliseconds limit) {
    // The earlier client goes first, so a failed Accept leaves no connection at all.
    Drop();
    if (FListen < 0 || !waitFor(fdOf(FListen), POLLIN, Clock::now() + limit)) return false;
    const int fd = ::accept4(fdOf(FListen), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return false;
    FClient = fd;
    return true;
}

bool LoopbackPeer::Pending() {
    // waitFor gives up without polling when no time is left, so 1 ms is the shortest limit that
    // really looks.
    return FListen >= 0 &&
           waitFor(fdOf(FListen), POLLIN, Clock::now() + std::chrono::milliseconds(1));
}

bool LoopbackPeer::Send(std::string_view bytes, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    while (!bytes.empty()) {
        if (FClient < 0) return false;
        // MSG_NOSIGNAL turns a send to a closed connection into an error, where SIGPIPE would end
        // the test process.
        const ssize_t w = ::send(fdOf(FClient), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (w > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(w));
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN) return false;
        if (!waitFor(fdOf(FClient), POLLOUT, until)) return false;
    }
    return true;
}

std::string LoopbackPeer::Receive(std::size_t n, std::chrono::milliseconds limit) {
    const auto until = Clock::now() + limit;
    std::string got;
    char buffer[65536];
    while (got.size() < n && FClient >= 0) {
        // Bytes past n stay in the socket for the next call.
        const ssize_t r = ::recv(fdOf(FClient), buffer, std::min(sizeof buffer, n - got.size()), 0);
        if (r > 0) {
            got.append(buffer, static_cast<std::size_t>(r));
            continue;
        }
        // The other side has finished sending, so the result may be shorter than n, as it is after
        // a timeout or an error.
        if (r == 0) break;
        if (errno == EINTR) continue;
        if (errno != EAGAIN || !waitFor(fdOf(FClient), POLLIN, until)) break;
    }
    return got;
}

void LoopbackPeer::Drop(bool reset) {
    if (FClient < 0) return;
    if (reset) {
        const linger l{1, 0}; // close sends a reset
        ::setsockopt(fdOf(FClient), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(fdOf(FClient));
    FClient = -1;
}

void LoopbackPeer::StopListening() {
    // An accepted connection is a socket of its own and stays open.
    if (FListen >= 0) ::close(fdOf(FListen));
    FListen = -1;
}

} // namespace sarnel::test
