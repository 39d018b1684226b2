/*
 * Starts real RFC 2217 servers as child processes on loopback ports, each with a pseudo-terminal
 * as its serial device, and ends them again. A start picks a port, forks, then polls /proc until
 * the child itself owns the listening socket; as the port is not reserved in between, up to five
 * attempts are made. Ownership takes two looks: /proc/net/tcp gives the listener's inode, and the
 * child's descriptor list shows whether it holds that socket. StopChild ends and reaps the
 * children of both classes.
 */
#include "tests/support/Ser2net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace sarnel::test {

int FreeTcpPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    ::close(fd);
    // Nothing reserves the number once the socket is closed, so a caller must be ready to find it
    // taken and ask again.
    return ntohs(a.sin_port);
}

int ListenOnLoopback(int backlog, int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    // Reached only on success: on failure port keeps its old value.
    port = ntohs(a.sin_port);
    return fd;
}

namespace {

// The inode of the socket listening on 127.0.0.1:port, 0 for none (from /proc/net/tcp).
unsigned long listenerInode(int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line); // header
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(tcp, line)) {
        std::istringstream in(line);
        // The inode is the tenth column. The queue and timer pairs are each joined by a colon, so
        // each reads as one word.
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        in >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >>
            inode;
        if (local == wanted && state == "0A") return inode; // TCP_LISTEN
    }
    return 0;
}

enum class Listener { None, Ours, Other };

// Who listens on 127.0.0.1:port: nobody yet, process pid, or another process.
Listener listenerOf(pid_t pid, int port) {
    const unsigned long inode = listenerInode(port);
    if (!inode) return Listener::None;
    const std::string socket = "socket:[" + std::to_string(inode) + "]";
    // If the process's directory cannot be opened, the loop is empty and the listener counts as
    // Other.
    std::error_code ignored;
    for (const auto& fd :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ignored)) {
        // A descriptor can be closed between the listing and this look; the failed read gives an
        // empty path, which matches no socket.
        std::error_code unreadable;
        if (std::filesystem::read_symlink(fd.path(), unreadable) == socket) return Listener::Ours;
    }
    return Listener::Other;
}

} // namespace

bool Listening(int port) {
    return listenerInode(port) != 0;
}

std::string MakeTempDir(const std::string& stem) {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the XXXXXX in place, so pattern ends up as
    // the real path.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + stem + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    return pattern;
}

void RemoveTree(const std::string& dir) {
    // Errors are swallowed because destructors call this and must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}

Ser2net::Ser2net(PtyPlug::Mode mode) : FPty(std::make_unique<PtyPlug>(mode)) {
    FDir = MakeTempDir("sarnel-ser2net");
    // A free port may be taken by another test between the look and ser2net's bind: try again.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (start()) return;
    // A constructor that throws gets no destructor call, so the directory has to go here.
    RemoveTree(FDir);
    throw std::runtime_error("ser2net did not start; see its output in the test's log");
}

Ser2net::~Ser2net() {
    // The child ends before its directory is removed, and FPty, a member, is destroyed after this
    // body, so the terminal outlives the process using it.
    Stop();
    RemoveTree(FDir);
}

bool Ser2net::start() {
    FRfcPort = FreeTcpPort();
    // The first port is not held while the second is chosen, so the system may hand out the same
    // number twice.
    do
        FRawPort = FreeTcpPort();
    while (FRawPort == FRfcPort);
    const std::string config = FDir + "/ser2net.yaml";
    {
        // The block's end closes the stream, so the configuration is wholly on disk before the
        // child is started.
        std::ofstream out(config);
        const std::string device = "serialdev," + FPty->Path() + ",115200n81,local";
        out << "connection: &rfc\n"
            << "    accepter: telnet(rfc2217),tcp,127.0.0.1," << FRfcPort << "\n"
            << "    connector: " << device << "\n"
            << "    options:\n      kickolduser: true\n      chardelay: false\n"
            << "connection: &raw\n"
            << "    accepter: tcp,127.0.0.1," << FRawPort << "\n"
            << "    connector: " << device << "\n"
            << "    options:\n      kickolduser: true\n      chardelay: false\n";
    }
    const std::string pidFile = FDir + "/ser2net.pid";
    const std::string log = FDir + "/ser2net.log";
    FPid = ::fork();
    if (FPid < 0) throw std::runtime_error("fork");
    // The child sends its output to the log; descriptors 1 and 2 made by dup2 do not inherit
    // close-on-exec and survive the exec. If the exec fails, _exit leaves without running the test
    // process's exit handlers or flushing copies of its buffers, and the loop below sees the child
    // end.
    if (FPid == 0) {
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execlp("ser2net", "ser2net", "-n", "-d", "-u", "-P", pidFile.c_str(), "-c",
                 config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < limit) {
        const Listener rfc = listenerOf(FPid, FRfcPort), raw = listenerOf(FPid, FRawPort);
        if (rfc == Listener::Ours && raw == Listener::Ours) return true;
        // Another process took a port between the look and ser2net's bind. ser2net goes on
        // without that accepter, and a client would reach the other process's server.
        if (rfc == Listener::Other || raw == Listener::Other) {
            std::cerr << "ser2net: a port was taken by another process; trying others\n";
            // The child may be serving on its other port; it must end before the next attempt
            // overwrites FPid.
            Stop();
            return false;
        }
        int status = 0;
        if (::waitpid(FPid, &status, WNOHANG) == FPid) { // it gave up (a port was taken)
            // waitpid has reaped the child, so its number may be reused and must not be signalled
            // later.
            FPid = -1;
            std::ifstream in(log);
            std::cerr << in.rdbuf();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Stop();
    return false;
}

void StopChild(pid_t pid) {
    // kill takes 0 as the caller's own process group and -1 as every process it may signal, so
    // such values must not get through.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    // 0 means still running. The pid means it has just been reaped, and -1 that there is no such
    // child; both end the loop.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= limit) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Ser2net::Stop() {
    StopChild(FPid);
    // Makes a second Stop, such as the destructor's, do nothing.
    FPid = -1;
}

PyserialServer::PyserialServer(PtyPlug::Mode mode) : FPty(std::make_unique<PtyPlug>(mode)) {
    const char* source = std::getenv("SARNEL_SOURCE_DIR");
    // Without the variable the script is looked for relative to the working directory.
    const std::string script =
        std::string(source ? source : ".") + "/tests/support/pyserial_rfc2217_server.py";
    for (int attempt = 0; attempt < 5; ++attempt) {
        FPort = FreeTcpPort();
        const std::string port = std::to_string(FPort);
        FPid = ::fork();
        if (FPid < 0) throw std::runtime_error("fork");
        if (FPid == 0) {
            // Debian's python3 with python3-serial, whatever python3 comes first on the path.
            ::execl("/usr/bin/python3", "python3", script.c_str(), FPty->Path().c_str(),
                    port.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < limit) {
            const Listener owner = listenerOf(FPid, FPort);
            if (owner == Listener::Ours) return;
            if (owner == Listener::Other) break; // taken meanwhile: another port

            int status = 0;
            if (::waitpid(FPid, &status, WNOHANG) == FPid) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // After a timeout or a taken port the child may still run, and the next fork would
        // overwrite the only record of its PID.
        StopChild(FPid);
        FPid = -1;
    }
    throw std::runtime_error("the pyserial RFC 2217 server did not start");
}

PyserialServer::~PyserialServer() {
    // FPty is destroyed after this body, so the server ends before its terminal closes.
    StopChild(FPid);
}

} // namespace sarnel::test
