// A real ser2net, started as this test's own child on 127.0.0.1 with a generated
// configuration in a temporary directory: a telnet(rfc2217) accepter and a plain tcp accepter,
// both on free ports, serving one pseudo-terminal whose master side the test holds.
#pragma once

#include "tests/support/PtyPlug.h"

#include <memory>
#include <string>
#include <sys/types.h>

namespace sarnel::test {

class Ser2net {
public:
    // Starts ser2net and waits (bounded) until both accepters listen; throws on failure.
    explicit Ser2net(PtyPlug::Mode mode = PtyPlug::Echo);
    // Stops it by its PID and removes the directory.
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    // Port names for CreateFileA / Port.
    std::string RfcName() const { return "rfc2217://127.0.0.1:" + std::to_string(FRfcPort); }
    std::string RawName() const { return "socket://127.0.0.1:" + std::to_string(FRawPort); }
    int RfcPort() const { return FRfcPort; }
    int RawPort() const { return FRawPort; }
    PtyPlug& Pty() { return *FPty; }
    pid_t Pid() const { return FPid; }

    // SIGTERM, then SIGKILL if it has not ended within 5 s; reaps it. Idempotent.
    void Stop();

private:
    bool start();

    std::unique_ptr<PtyPlug> FPty;
    std::string FDir;
    int FRfcPort = 0;
    int FRawPort = 0;
    pid_t FPid = -1;
};

// The second real RFC 2217 server: python3-serial's PortManager, run by a launcher of ours
// (tests/support/pyserial_rfc2217_server.py) that listens on 127.0.0.1 only and serves one
// connection on a pseudo-terminal, whose master side the test holds.
class PyserialServer {
public:
    explicit PyserialServer(PtyPlug::Mode mode = PtyPlug::Echo);
    ~PyserialServer();
    PyserialServer(const PyserialServer&) = delete;
    PyserialServer& operator=(const PyserialServer&) = delete;

    std::string Name() const { return "rfc2217://127.0.0.1:" + std::to_string(FPort); }
    PtyPlug& Pty() { return *FPty; }

private:
    std::unique_ptr<PtyPlug> FPty;
    int FPort = 0;
    pid_t FPid = -1;
};

// SIGTERM, then SIGKILL after 5 s; reaps the child.
void StopChild(pid_t pid);

// A TCP port on 127.0.0.1 that nothing listens on at the moment of the call.
int FreeTcpPort();
// A socket listening on 127.0.0.1 at a port of the system's choosing, which port is set to;
// -1 when the system refuses one. The caller closes it.
int ListenOnLoopback(int backlog, int& port);
// Whether something listens on 127.0.0.1:port (from /proc/net/tcp; connects to nothing).
bool Listening(int port);
// Makes a fresh directory for this test under $TMPDIR (or /tmp) and returns its path.
std::string MakeTempDir(const std::string& stem);
void RemoveTree(const std::string& dir);

} // namespace sarnel::test
