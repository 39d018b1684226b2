// A remote port through a real ser2net against plain TCP through the same ser2net, side by side
// in one run: round-trip throughput, 1-byte round-trip latency (p50/p99) and wake-ups of an idle
// open port, for rfc2217:// and socket://, with python3-serial's rfc2217:// client as the peer
// baseline. ser2net (started here as a child, on 127.0.0.1 only) serves three pseudo-terminals
// whose masters echo: one behind an RFC 2217 accepter, two behind plain TCP accepters (one for
// the plain client, one for socket://), one behind an RFC 2217 accepter for the peer, and one
// behind an RFC 2217 accepter for a plain client that never negotiates, so that ser2net's own
// Telnet work is told apart from ours. Prints one JSON line per figure.
#include "bench/EchoPty.h"
#include "bench/RoundTrip.h"
#include "platform/comm/Comm.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace sarnel::bench;

namespace {

constexpr std::size_t kTotal = 16u << 20;
constexpr int kSegments = 64; // turns per side: 256 KiB each
constexpr int kTrips = 2000;
constexpr int kWarmTrips = 200;
constexpr auto kIdle = std::chrono::seconds(3);

int freePort() {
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

bool listening(int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, "0100007F:%04X", port);
    while (std::getline(tcp, line))
        if (line.find(wanted) != std::string::npos && line.find(" 0A ") != std::string::npos)
            return true;
    return false;
}

// ser2net as a child with a configuration of its own in a fresh directory.
class Ser2net {
public:
    Ser2net(const std::string& rfcPty, const std::string& plainPty, const std::string& rawPty,
            const std::string& peerPty, const std::string& plainTelnetPty)
        : Rfc(freePort()), Plain(freePort()), Raw(freePort()), PeerPort(freePort()),
          PlainTelnet(freePort()) {
        char dir[] = "/tmp/sarnel-bench-XXXXXX";
        if (!::mkdtemp(dir)) throw std::runtime_error("mkdtemp");
        FDir = dir;
        std::ofstream out(FDir + "/ser2net.yaml");
        auto block = [&](const char* name, const std::string& accepter, int port,
                         const std::string& pty) {
            out << "connection: &" << name << "\n    accepter: " << accepter << ",127.0.0.1,"
                << port << "\n    connector: serialdev," << pty
                << ",115200n81,local\n    options:\n      kickolduser: true\n"
                << "      chardelay: false\n";
        };
        block("rfc", "telnet(rfc2217),tcp", Rfc, rfcPty);
        block("plain", "tcp", Plain, plainPty);
        block("raw", "tcp", Raw, rawPty);
        block("peer", "telnet(rfc2217),tcp", PeerPort, peerPty);
        block("plaintelnet", "telnet(rfc2217),tcp", PlainTelnet, plainTelnetPty);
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
        while (!(listening(Rfc) && listening(Plain) && listening(Raw) && listening(PeerPort) &&
                 listening(PlainTelnet))) {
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
    const int Rfc, Plain, Raw, PeerPort, PlainTelnet;

private:
    std::string FDir;
    pid_t FPid = -1;
};

int connectPlain(int port) {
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

// A plain client of ser2net's RFC 2217 accepter: it takes in the server's negotiation, answers
// nothing, and then moves data as on a plain accepter (the data holds no IAC byte).
int connectPlainTelnet(int port) {
    const int fd = connectPlain(port);
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 300) <= 0 || ::read(fd, buf, sizeof buf) <= 0) break;
    }
    return fd;
}

HANDLE openLayer(const std::string& name) {
    HANDLE h = CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileA " + name);
    SetupComm(h, 65536, 65536);
    COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0};
    SetCommTimeouts(h, &t);
    DCB d{};
    GetCommState(h, &d); // lets the server's answers come in before anything is timed
    return h;
}


long plainIdle(int fd) {
    int stop = ::eventfd(0, EFD_CLOEXEC);
    long count = 0;
    std::thread waiter([&] {
        const long before = switches();
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        ::poll(fds, 2, -1);
        count = switches() - before;
    });
    std::this_thread::sleep_for(kIdle);
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(stop, &one, sizeof one);
    waiter.join();
    ::close(stop);
    return count;
}

long layerIdle(HANDLE h) {
    SetCommMask(h, EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_ERR | EV_BREAK);
    // The server acknowledges the notification masks that the mask asks for: take that in
    // first, it is no idle cost.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    COMSTAT settled{};
    ClearCommError(h, nullptr, &settled);
    return idleWaitSwitches(h, kIdle);
}

void line(const char* figure, const char* port, double layer, double plain, const char* unit,
          const char* target) {
    std::printf("{\"bench\":\"comm_remote\",\"figure\":\"%s\",\"port\":\"%s\",\"unit\":\"%s\","
                "\"sarnel\":%.3f,\"plain_tcp\":%.3f,\"ratio\":%.3f,\"target\":\"%s\"}\n",
                figure, port, unit, layer, plain,
                plain > 0 ? layer / plain : (layer > 0 ? 1e9 : 1.0), target);
    std::fflush(stdout);
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// python3-serial's own rfc2217:// client, on an accepter of its own, kept running and given one
// turn at a time on its standard input: "bulk N" moves N bytes round trip in 4 KiB writes and
// answers the seconds it took; "trip" makes one 1-byte round trip and answers its microseconds.
const char* kPeerScript = R"(
import sys, time, serial
port = serial.serial_for_url(sys.argv[1] + '?ign_set_control', baudrate=115200, timeout=5)
block = b'x' * 4096
print('ready', flush=True)
for line in sys.stdin:
    words = line.split()
    if words[0] == 'bulk':
        total = int(words[1]); got = 0; t0 = time.monotonic()
        for _ in range(total // 4096):
            port.write(block)
            if port.in_waiting: got += len(port.read(port.in_waiting))
        while got < total:
            data = port.read(max(1, min(port.in_waiting, total - got)))
            if not data: break
            got += len(data)
        print(time.monotonic() - t0, flush=True)
    else:
        t = time.monotonic(); port.write(b'a'); port.read(1)
        print((time.monotonic() - t) * 1e6, flush=True)
)";

class Peer {
public:
    explicit Peer(int port) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe");
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const std::string url = "rfc2217://127.0.0.1:" + std::to_string(port);
            ::execl("/usr/bin/python3", "python3", "-c", kPeerScript, url.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        FTo = ::fdopen(in[1], "w");
        FFrom = ::fdopen(out[0], "r");
        if (answer().empty()) throw std::runtime_error("the pyserial client did not start");
    }
    ~Peer() {
        std::fclose(FTo);
        std::fclose(FFrom);
        int status = 0;
        ::waitpid(FPid, &status, 0);
    }
    double Ask(const std::string& command) {
        std::fprintf(FTo, "%s\n", command.c_str());
        std::fflush(FTo);
        return std::atof(answer().c_str());
    }

private:
    std::string answer() {
        char buf[128];
        return std::fgets(buf, sizeof buf, FFrom) ? buf : "";
    }
    pid_t FPid = -1;
    FILE* FTo = nullptr;
    FILE* FFrom = nullptr;
};

} // namespace

int main() {
    EchoPty rfcPty, plainPty, rawPty, peerPty, plainTelnetPty;
    Ser2net server(rfcPty.Path(), plainPty.Path(), rawPty.Path(), peerPty.Path(),
                   plainTelnetPty.Path());
    int fd = connectPlain(server.Plain);
    int tfd = connectPlainTelnet(server.PlainTelnet);
    HANDLE rfc = openLayer("rfc2217://127.0.0.1:" + std::to_string(server.Rfc));
    HANDLE raw = openLayer("socket://127.0.0.1:" + std::to_string(server.Raw));
    Peer peer(server.PeerPort);

    // All take turns, a segment or a trip each, so that the machine's drifting load falls on all
    // alike; medians, so that a turn another process stalled does not decide a figure. The peer
    // is slow: it moves a sixteenth of each segment.
    std::vector<double> plainSec, rfcSec, rawSec, peerSec, telnetSec;
    const std::size_t segment = kTotal / kSegments;
    for (int round = 0; round < kSegments; ++round) {
        plainSec.push_back(seconds(plainSegment(fd, segment)));
        telnetSec.push_back(seconds(plainSegment(tfd, segment)));
        rfcSec.push_back(seconds(layerSegment(rfc, segment)));
        rawSec.push_back(seconds(layerSegment(raw, segment)));
        peerSec.push_back(peer.Ask("bulk " + std::to_string(segment / 16)) * 16);
    }
    const double segmentMib = double(segment) / (1 << 20);
    const double plainMibs = segmentMib / median(plainSec);
    const double rfcMibs = segmentMib / median(rfcSec);
    line("throughput", "rfc2217", rfcMibs, plainMibs, "MiB/s", "ratio >= 0.95");
    line("throughput", "rfc2217_vs_plain_on_telnet_accepter", rfcMibs,
         segmentMib / median(telnetSec), "MiB/s", "reported");
    line("throughput", "socket", segmentMib / median(rawSec), plainMibs, "MiB/s", "ratio >= 0.95");
    line("throughput", "pyserial_rfc2217", segmentMib / median(peerSec), plainMibs, "MiB/s",
         "peer baseline");

    std::vector<double> plainUs, rfcUs, rawUs, peerUs, telnetUs;
    LayerTrip rfcTrip(rfc), rawTrip(raw);
    for (int i = 0; i < kWarmTrips + kTrips; ++i) {
        const double p = plainTrip(fd);
        const double t = plainTrip(tfd);
        const double r = rfcTrip();
        const double s = rawTrip();
        const double y = peer.Ask("trip");
        if (i < kWarmTrips) continue;
        plainUs.push_back(p);
        telnetUs.push_back(t);
        rfcUs.push_back(r);
        rawUs.push_back(s);
        peerUs.push_back(y);
    }
    const Percentiles plainLat = percentiles(plainUs), rfcLat = percentiles(rfcUs),
                      rawLat = percentiles(rawUs), peerLat = percentiles(peerUs);
    line("latency_p50", "rfc2217", rfcLat.P50, plainLat.P50, "us", "ratio <= 1.1");
    line("latency_p50", "rfc2217_vs_plain_on_telnet_accepter", rfcLat.P50,
         percentiles(telnetUs).P50, "us", "reported");
    line("latency_p50", "socket", rawLat.P50, plainLat.P50, "us", "ratio <= 1.1");
    line("latency_p50", "pyserial_rfc2217", peerLat.P50, plainLat.P50, "us", "peer baseline");
    line("latency_p99", "rfc2217", rfcLat.P99, plainLat.P99, "us", "reported");
    line("latency_p99", "socket", rawLat.P99, plainLat.P99, "us", "reported");
    line("latency_p99", "pyserial_rfc2217", peerLat.P99, plainLat.P99, "us", "peer baseline");

    const long plainWakes = plainIdle(fd);
    line("idle_wakeups_3s", "rfc2217", double(layerIdle(rfc)), double(plainWakes),
         "context switches", "sarnel <= plain_tcp");
    line("idle_wakeups_3s", "socket", double(layerIdle(raw)), double(plainWakes),
         "context switches", "sarnel <= plain_tcp");
    CloseHandle(raw);
    CloseHandle(rfc);
    ::close(tfd);
    ::close(fd);
    return 0;
}
