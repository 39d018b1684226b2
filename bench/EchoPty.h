// The far end of the serial-API benchmarks: a pseudo-terminal whose master sends back what
// it reads, on a thread of its own that ends when told, however full the pty is.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sarnel::bench {

// Writes all of p to the non-blocking fd; false when stop fired first, or the write failed.
inline bool writeAll(int fd, const char* p, std::size_t n, int stop) {
    while (n) {
        ssize_t w = ::write(fd, p, n);
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
        } else if (w < 0 && errno == EAGAIN) {
            pollfd fds[2] = {{fd, POLLOUT, 0}, {stop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 && errno != EINTR) return false;
            if (fds[1].revents) return false;
        } else if (!(w < 0 && errno == EINTR)) {
            return false;
        }
    }
    return true;
}

// A pty in raw mode: its non-blocking master, a descriptor that holds its slave open (so the
// line stays up between the port's opens) and the slave's path.
inline void OpenRawPty(int& master, int& hold, std::string& path) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) || ::unlockpt(master))
        throw std::runtime_error("posix_openpt");
    path = ::ptsname(master);
    hold = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    ::tcgetattr(hold, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(hold, TCSANOW, &t);
}

// The plug: a pty master that sends back what it reads.
class EchoPty {
public:
    EchoPty() {
        OpenRawPty(FMaster, FHold, FPath);
        FStop = ::eventfd(0, EFD_CLOEXEC);
        FThread = std::thread([this] { run(); });
    }
    ~EchoPty() {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(FStop, &one, sizeof one);
        FThread.join();
        ::close(FStop);
        ::close(FHold);
        ::close(FMaster);
    }
    const std::string& Path() const { return FPath; }

private:
    void run() {
        std::vector<char> buf(65536);
        for (;;) {
            pollfd fds[2] = {{FMaster, POLLIN, 0}, {FStop, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            ssize_t n = ::read(FMaster, buf.data(), buf.size());
            // A reader that stopped reading holds the echo here, never past the stop.
            if (n > 0 && !writeAll(FMaster, buf.data(), static_cast<std::size_t>(n), FStop)) return;
        }
    }
    int FMaster = -1, FHold = -1, FStop = -1;
    std::string FPath;
    std::thread FThread;
};

} // namespace sarnel::bench
