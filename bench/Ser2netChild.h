// ser2net as the far end of the remote-port benchmarks: a child with a configuration of its own
// in a fresh directory, on 127.0.0.1 only, serving an echoing pseudo-terminal through a plain
// TCP and an RFC 2217 accepter, which the clients take in turns; optionally an RFC 2217
// accepter on a second pseudo-terminal for a peer that stays connected. Also the plain TCP
// client that the layer is measured against.
#pragma once

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace sarnel::bench {

inline int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

inline bool listening(int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(tcp, line))
        if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos)
            return true;
    return false;
}

class Ser2net {
public:
    using Clock = std::chrono::steady_clock;

    // peerPty empty: no accepter for a peer.
    explicit Ser2net(const std::string& pty, const std::string& peerPty = {})
        : FPty(pty), Raw(freePort()), Rfc(freePort()), PeerPort(peerPty.empty() ? 0 : freePort()) {
        char dir[] = "/tmp/sarnel-bench-XXXXXX";
        if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp");
        FDir = dir;
        std::ofstream out(FDir + "/ser2net.yaml");
        auto block = [&](const char* name, const std::string& accepter, int port,
                         const std::string& device) {
            out << "connection: &" << name << "\n    accepter: " << accepter << ",127.0.0.1,"
                << port << "\n    connector: serialdev," << device
                << ",115200n81,local\n    options:\n      kickolduser: true\n"
                << "      chardelay: false\n";
        };
        block("raw", "tcp", Raw, pty);
        block("rfc", "telnet(rfc2217),tcp", Rfc, pty);
        if (PeerPort) block("peer", "telnet(rfc2217),tcp", PeerPort, peerPty);
        out.close();
        FPid = ::fork();
        if (FPid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execlp("ser2net", "ser2net", "-n", "-d", "-u", "-P", (FDir + "/pid").c_str(), "-c",
                     (FDir + "/ser2net.yaml").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto limit = Clock::now() + std::chrono::seconds(10);
        while (!(listening(Raw) && listening(Rfc) && (!PeerPort || listening(PeerPort)))) {
            if (Clock::now() > limit) throw std::runtime_error("ser2net did not start");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~Ser2net() {
        ::kill(FPid, SIGTERM);
        int status = 0;
        ::waitpid(FPid, &status, 0);
        std::system(("rm -rf '" + FDir + "'").c_str());
    }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // Waits until ser2net has closed the shared device after a client left, so that the next
    // client, perhaps on the other accepter, finds it free.
    void AwaitRelease() const {
        const std::string fds = "/proc/" + std::to_string(FPid) + "/fd";
        const auto limit = Clock::now() + std::chrono::seconds(5);
        while (holds(fds)) {
            if (Clock::now() > limit) throw std::runtime_error("ser2net kept the device open");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

private:
    bool holds(const std::string& fds) const {
        DIR* d = ::opendir(fds.c_str());
        if (!d) return false;
        bool found = false;
        char target[256];
        while (dirent* e = ::readdir(d)) {
            const std::string link = fds + "/" + e->d_name;
            const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && FPty.compare(0, std::string::npos, target, std::size_t(n)) == 0) {
                found = true;
                break;
            }
        }
        ::closedir(d);
        return found;
    }
    std::string FPty, FDir;
    pid_t FPid = -1;

public:
    const int Raw, Rfc, PeerPort;
};

// A plain TCP client of 127.0.0.1:port, Nagle off, non-blocking.
inline int connectPlain(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        throw std::runtime_error("connect");
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

} // namespace sarnel::bench
