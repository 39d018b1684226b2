/*
 * Opens a pseudo-terminal and plays the far end of a serial line on its master side. The slave is
 * made raw first; then, in Echo mode, a thread sends back what it reads until the eventfd is
 * written. In the other modes the test moves the bytes itself. CloseMaster ends the thread before
 * it closes the descriptors, and the destructor goes through it.
 */
#include "tests/support/PtyPlug.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace sarnel::test {

namespace {

int msLeft(std::chrono::steady_clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait without limit, so a deadline that has passed gives
    // 0.
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

void writeAll(int fd, const char* p, std::size_t n) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        // A signal that came before any byte was written changes nothing: the same bytes are tried
        // again.
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            pollfd pfd{fd, POLLOUT, 0};
            ::poll(&pfd, 1, -1);
            continue;
        }
        return;
    }
}

} // namespace

PtyPlug::PtyPlug(Mode mode) {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0)
        throw std::runtime_error("posix_openpt failed");
    FPath = ::ptsname(FMaster);
    FHold = ::open(FPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FHold < 0) throw std::runtime_error("cannot open the pty slave");
    // In the default mode the slave's line discipline would echo input and translate line ends;
    // with the echo thread running, such bytes would go round again and again.
    termios t{};
    ::tcgetattr(FHold, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(FHold, TCSANOW, &t);
    if (mode == Packet) {
        int on = 1;
        ::ioctl(FMaster, TIOCPKT, &on);
    }
    if (mode == Echo) {
        FStop = ::eventfd(0, EFD_CLOEXEC);
        FEcho = std::thread([this] { echo(); });
    }
}

PtyPlug::~PtyPlug() {
    CloseMaster();
    if (FHold >= 0) ::close(FHold);
}

void PtyPlug::CloseMaster() {
    // The thread polls FMaster and FStop, so it is joined before either is closed. A second call
    // finds no thread and both descriptors at -1.
    if (FEcho.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(FStop, &one, sizeof one);
        FEcho.join();
    }
    if (FStop >= 0) ::close(FStop);
    FStop = -1;
    if (FMaster >= 0) ::close(FMaster);
    FMaster = -1;
}

void PtyPlug::echo() {
    char buf[16384];
    for (;;) {
        pollfd fds[2] = {{FMaster, POLLIN, 0}, {FStop, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The stop is looked at before the data, so waiting input cannot delay the end.
        if (fds[1].revents) return;
        if (!(fds[0].revents & POLLIN)) return;
        ssize_t n = ::read(FMaster, buf, sizeof buf);
        if (n > 0)
            writeAll(FMaster, buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return;
    }
}

void PtyPlug::Write(std::string_view bytes) {
    writeAll(FMaster, bytes.data(), bytes.size());
}

std::string PtyPlug::Read(std::size_t n, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string out;
    char buf[4096];
    while (out.size() < n) {
        pollfd pfd{FMaster, POLLIN, 0};
        if (::poll(&pfd, 1, msLeft(end)) <= 0) break;
        // The cap keeps bytes beyond n for the next call: for n = 5000 the first read takes at
        // most 4096, and after a full one the next at most 904.
        ssize_t r = ::read(FMaster, buf, std::min(sizeof buf, n - out.size()));
        if (r <= 0) break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

bool PtyPlug::WaitForPacket(int bits, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
        pollfd pfd{FMaster, POLLIN, 0};
        if (::poll(&pfd, 1, msLeft(end)) <= 0) return false;
        ssize_t r = ::read(FMaster, buf, sizeof buf);
        if (r <= 0) return false;
        // In packet mode the first byte of each read is the status; it is 0 before ordinary data,
        // so data is dropped here and matches no bits.
        if (buf[0] & bits) return true;
    }
}

} // namespace sarnel::test
