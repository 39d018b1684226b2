/*
 * Opens a pseudo-terminal, puts its slave side in raw mode and, in Echo mode, runs a thread that
 * writes back what it reads from the master. In the other modes the caller's thread reads and
 * writes the same non-blocking master through bounded waits. Both kinds of wait also watch one
 * eventfd, so closing signals it and joins the thread before any descriptor goes away.
 */
#include "tests/support/PtyPlug.h"

#include "tests/support/FdWait.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace sarnel::test {

PtyPlug::PtyPlug(Mode mode) {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (FMaster < 0 || ::grantpt(FMaster) != 0 || ::unlockpt(FMaster) != 0)
        throw std::runtime_error("posix_openpt failed");
    FPath = ::ptsname(FMaster);
    FHold = ::open(FPath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (FHold < 0) throw std::runtime_error("cannot open the pty slave");
    // Without raw mode the terminal's line discipline would echo input, translate line ends and
    // hold bytes back until a line is complete.
    termios t{};
    ::tcgetattr(FHold, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(FHold, TCSANOW, &t);
    if (mode == Packet) {
        int on = 1;
        ::ioctl(FMaster, TIOCPKT, &on);
    }
    FStop = ::eventfd(0, EFD_CLOEXEC);
    if (FStop < 0) throw std::runtime_error("eventfd failed");
    if (mode == Echo) FEcho = std::thread([this] { echo(); });
}

PtyPlug::~PtyPlug() {
    CloseMaster();
    if (FHold >= 0) ::close(FHold);
}

void PtyPlug::CloseMaster() {
    if (FStop >= 0) Signal(FStop);
    // Every wait of the echo thread watches FStop, so the join is as short as one read.
    if (FEcho.joinable()) FEcho.join();
    // These closes come after the join: a thread still polling could otherwise meet the same
    // number reused by another open. The -1 values let the destructor call this again after a test
    // has.
    if (FStop >= 0) ::close(FStop);
    FStop = -1;
    if (FMaster >= 0) ::close(FMaster);
    FMaster = -1;
}

void PtyPlug::echo() {
    char buf[16384];
    for (;;) {
        if (WaitFd(FMaster, POLLIN, FStop, NoDeadline) != WaitResult::Ready) return;
        const ssize_t n = ::read(FMaster, buf, sizeof buf);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        // Back-pressure from a slave that does not read holds the echo here, never past a stop.
        if (WriteAll(FMaster, {buf, static_cast<std::size_t>(n)}, FStop, NoDeadline) !=
            static_cast<std::size_t>(n))
            return;
    }
}

bool PtyPlug::Write(std::string_view bytes, std::chrono::milliseconds limit) {
    const std::size_t done = WriteAll(FMaster, bytes, FStop, In(limit));
    if (done == bytes.size()) return true;
    ADD_FAILURE() << "PtyPlug: the slave side of " << FPath << " took " << done << " of "
                  << bytes.size() << " bytes within " << limit.count() << " ms";
    return false;
}

std::string PtyPlug::Read(std::size_t n, std::chrono::milliseconds limit) {
    // One deadline covers the whole call, not each read.
    const Deadline end = In(limit);
    std::string out;
    char buf[4096];
    while (out.size() < n) {
        if (WaitFd(FMaster, POLLIN, FStop, end) != WaitResult::Ready) break;
        // The cap leaves bytes past n in the terminal for the next Read: for n = 5000, once a
        // first read has brought 4096, the second asks for 904.
        const ssize_t r = ::read(FMaster, buf, std::min(sizeof buf, n - out.size()));
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    return out;
}

bool PtyPlug::WaitForPacket(int bits, std::chrono::milliseconds limit) {
    const Deadline end = In(limit);
    char buf[4096];
    for (;;) {
        if (WaitFd(FMaster, POLLIN, FStop, end) != WaitResult::Ready) return false;
        const ssize_t r = ::read(FMaster, buf, sizeof buf);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) return false;
        // In packet mode the first byte of each read is a status: 0 ahead of data, flag bits for a
        // control packet. Data packets met on the way are consumed and dropped.
        if (buf[0] & bits) return true;
    }
}

} // namespace sarnel::test
