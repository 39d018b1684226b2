/*
 * Gives helper threads bounded waits and writes on a descriptor. WriteAll pushes bytes until the
 * kernel has no room, then hands over to WaitFd, which polls the descriptor together with the stop
 * descriptor; Signal makes such a stop descriptor readable.
 */
#include "tests/support/FdWait.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sarnel::test {

namespace {

int msUntil(Deadline deadline) {
    if (deadline == NoDeadline) return -1;
    // The cast drops the fraction: 2.5 ms left becomes 2, and the added one makes it 3.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Rounded up, so that a wait never ends a little before its deadline and spins.
    return left.count() < 0 ? 0 : static_cast<int>(left.count()) + 1;
}

bool isSocket(int fd) {
    struct stat st{};
    return ::fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

WaitResult WaitFd(int fd, short events, int stopFd, Deadline deadline) {
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        const int r = ::poll(fds, stopFd >= 0 ? 2 : 1, msUntil(deadline));
        // A signal handler cut the poll short; the next round works out the remaining time afresh,
        // so interruptions don't extend the deadline.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return WaitResult::Failed;
        // Stop is tested before readiness, so a descriptor that is always ready can't hold a
        // helper past its stop signal.
        if (stopFd >= 0 && (fds[1].revents & POLLIN)) return WaitResult::Stopped;
        if (fds[0].revents) return WaitResult::Ready;
        if (std::chrono::steady_clock::now() >= deadline) return WaitResult::TimedOut;
    }
}

std::size_t WriteAll(int fd, std::string_view bytes, int stopFd, Deadline deadline,
                     WaitResult* why) {
    const bool socket = isSocket(fd);
    std::size_t done = 0;
    WaitResult result = WaitResult::Ready;
    while (done < bytes.size()) {
        const char* p = bytes.data() + done;
        const std::size_t n = bytes.size() - done;
        // On a socket whose peer has gone, MSG_NOSIGNAL turns the SIGPIPE that would kill the test
        // process into an EPIPE error. Other descriptors, such as a pty, don't accept send and
        // need write.
        const ssize_t w = socket ? ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, p, n);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            result = WaitFd(fd, POLLOUT, stopFd, deadline);
            if (result != WaitResult::Ready) break;
            continue;
        }
        result = WaitResult::Failed;
        break;
    }
    if (why) *why = result;
    return done;
}

void Signal(int eventFd) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(eventFd, &one, sizeof one);
}

} // namespace sarnel::test
