// A remote port through a real ser2net against plain TCP through the same ser2net, side by side
// in one run: round-trip throughput, 1-byte round-trip latency (p50/p99) and wake-ups of an idle
// open port, for rfc2217:// and socket://, with python3-serial's rfc2217:// client as the peer
// baseline. ser2net (started here as a child, on 127.0.0.1 only) serves one pseudo-terminal that
// echoes through a plain TCP and an RFC 2217 accepter, which the clients take in turns: plain
// TCP and socket:// on the first; rfc2217:// and two plain clients on the second, one that
// never negotiates and one that asks for what rfc2217:// asks for, so that ser2net's own Telnet
// and RFC 2217 work is told apart from ours. The peer has a pseudo-terminal of its own. Prints
// one JSON line per figure.
#include "bench/EchoPty.h"
#include "bench/RoundTrip.h"
#include "bench/Ser2netChild.h"
#include "platform/comm/Comm.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace sarnel::bench;

namespace {

constexpr std::size_t kTotal = 16u << 20;
constexpr int kSegments = 64; // turns per side: 256 KiB each
constexpr int kTrips = 2000;
constexpr int kTripRounds = 50; // turns per client, each on a fresh connection
constexpr int kWarmTrips = 10;  // untimed trips at the start of each turn
constexpr auto kIdle = std::chrono::seconds(3);

// A plain client of ser2net's RFC 2217 accepter: it takes in the server's negotiation, answers
// nothing, and then moves data as on a plain accepter (the data holds no IAC byte).
// Reads what the server sends until it has been quiet for 30 ms: its Telnet negotiation.
void takeInNegotiation(int fd) {
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 30) <= 0 || ::read(fd, buf, sizeof buf) <= 0) return;
    }
}

int connectPlainTelnet(int port) {
    const int fd = connectPlain(port);
    takeInNegotiation(fd);
    return fd;
}

// A plain client that opens the options the layer's rfc2217:// opens (COM-PORT-OPTION, BINARY
// and SUPPRESS-GO-AHEAD both ways), takes in the server's answers, and then moves data as on a
// plain accepter: what ser2net's RFC 2217 mode costs by itself. A notification the server
// might send later counts as a few bytes of data.
int connectComPortTelnet(int port) {
    const int fd = connectPlain(port);
    constexpr unsigned char kIac = 255, kWill = 251, kDo = 253, kComPort = 44, kBinary = 0,
                            kSga = 3;
    const unsigned char ask[] = {kIac,    kWill, kComPort, kIac, kWill, kBinary, kIac, kDo,
                                 kBinary, kIac,  kWill,    kSga, kIac,  kDo,     kSga};
    if (::write(fd, ask, sizeof ask) != ssize_t(sizeof ask)) throw std::runtime_error("write");
    takeInNegotiation(fd);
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

// The mean of the middle 80 %: a turn that another process stalled does not decide a figure,
// and, unlike a median, it is not held to the steps in which the pseudo-terminal moves data
// (a turn takes a whole number of scheduler ticks, so medians of like clients land on the
// same or the next tick and their ratio jumps by 5 % at a time).
double trimmedMean(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t cut = v.size() / 10;
    double sum = 0;
    for (std::size_t i = cut; i < v.size() - cut; ++i)
        sum += v[i];
    return sum / double(v.size() - 2 * cut);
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

// One client of the shared device. Each turn connects, does its work and leaves, so that every
// client meets the same device, the same accepter kind and a fresh connection.
class Client {
public:
    enum class Kind { Plain, PlainTelnet, PlainComPort, Layer };
    Client(Kind kind, int port, std::string name = {})
        : FKind(kind), FPort(port), FName(std::move(name)) {}

    // Connects once ser2net has let go of the device after the turn before, does the work, and
    // leaves, also when the work fails.
    template <typename Work> auto Turn(const Ser2net& server, Work&& work) {
        server.AwaitRelease();
        open();
        struct Leave {
            Client& C;
            ~Leave() { C.close(); }
        } leave{*this};
        return work(*this);
    }
    Clock::duration Segment(std::size_t total) {
        return FKind == Kind::Layer ? layerSegment(FHandle, total) : plainSegment(FFd, total);
    }
    double Trip() { return FKind == Kind::Layer ? (*FTrip)() : plainTrip(FFd); }
    long Idle() {
        return FKind == Kind::Layer ? layerIdle(FHandle) : plainIdleSwitches(FFd, kIdle);
    }

private:
    void open() {
        if (FKind == Kind::Layer) {
            FHandle = openLayer(FName);
            FTrip.emplace(FHandle);
        } else {
            FFd = FKind == Kind::Plain         ? connectPlain(FPort)
                  : FKind == Kind::PlainTelnet ? connectPlainTelnet(FPort)
                                               : connectComPortTelnet(FPort);
        }
    }
    void close() {
        if (FKind == Kind::Layer) {
            FTrip.reset();
            CloseHandle(FHandle);
        } else {
            ::close(FFd);
        }
    }
    Kind FKind;
    int FPort;
    std::string FName;
    int FFd = -1;
    HANDLE FHandle = INVALID_HANDLE_VALUE;
    std::optional<LayerTrip> FTrip;
};

} // namespace

int main() {
    EchoPty pty, peerPty;
    Ser2net server(pty.Path(), peerPty.Path());
    Peer peer(server.PeerPort);
    Client plain(Client::Kind::Plain, server.Raw);
    Client telnet(Client::Kind::PlainTelnet, server.Rfc);
    Client rfc(Client::Kind::Layer, server.Rfc,
               "rfc2217://127.0.0.1:" + std::to_string(server.Rfc));
    Client raw(Client::Kind::Layer, server.Raw, "socket://127.0.0.1:" + std::to_string(server.Raw));
    Client comPort(Client::Kind::PlainComPort, server.Rfc);
    Client* const clients[] = {&plain, &telnet, &rfc, &raw, &comPort};
    constexpr int kClients = 5;
    // Turns go forwards in even rounds and backwards in odd ones, so that no client always
    // follows the same one.
    auto inOrder = [&](int round, auto&& each) {
        for (int i = 0; i < kClients; ++i)
            each(round % 2 ? kClients - 1 - i : i);
    };

    // A segment a turn. The peer stays connected on a device of its own; it is slow and moves a
    // sixteenth of each segment.
    std::vector<double> sec[kClients], peerSec;
    const std::size_t segment = kTotal / kSegments;
    for (int round = 0; round < kSegments; ++round) {
        inOrder(round, [&](int i) {
            sec[i].push_back(
                clients[i]->Turn(server, [&](Client& c) { return seconds(c.Segment(segment)); }));
        });
        peerSec.push_back(peer.Ask("bulk " + std::to_string(segment / 16)) * 16);
    }
    const double segmentMib = double(segment) / (1 << 20);
    const double plainMibs = segmentMib / trimmedMean(sec[0]);
    const double rfcMibs = segmentMib / trimmedMean(sec[2]);
    line("throughput", "rfc2217", rfcMibs, plainMibs, "MiB/s", "ratio >= 0.95");
    line("throughput", "rfc2217_vs_plain_on_telnet_accepter", rfcMibs,
         segmentMib / trimmedMean(sec[1]), "MiB/s", "reported");
    line("throughput", "rfc2217_vs_plain_speaking_rfc2217", rfcMibs,
         segmentMib / trimmedMean(sec[4]), "MiB/s", "reported");
    line("throughput", "socket", segmentMib / trimmedMean(sec[3]), plainMibs, "MiB/s",
         "ratio >= 0.95");
    line("throughput", "pyserial_rfc2217", segmentMib / trimmedMean(peerSec), plainMibs, "MiB/s",
         "peer baseline");

    std::vector<double> us[kClients], peerUs;
    for (int round = 0; round < kTripRounds; ++round) {
        inOrder(round, [&](int i) {
            clients[i]->Turn(server, [&](Client& c) {
                for (int t = 0; t < kWarmTrips; ++t)
                    c.Trip();
                for (int t = 0; t < kTrips / kTripRounds; ++t)
                    us[i].push_back(c.Trip());
            });
        });
        for (int t = 0; t < kTrips / kTripRounds; ++t)
            peerUs.push_back(peer.Ask("trip"));
    }
    const Percentiles plainLat = percentiles(us[0]), rfcLat = percentiles(us[2]),
                      rawLat = percentiles(us[3]), peerLat = percentiles(peerUs);
    line("latency_p50", "rfc2217", rfcLat.P50, plainLat.P50, "us", "ratio <= 1.1");
    line("latency_p50", "rfc2217_vs_plain_on_telnet_accepter", rfcLat.P50, percentiles(us[1]).P50,
         "us", "reported");
    line("latency_p50", "rfc2217_vs_plain_speaking_rfc2217", rfcLat.P50, percentiles(us[4]).P50,
         "us", "reported");
    line("latency_p50", "socket", rawLat.P50, plainLat.P50, "us", "ratio <= 1.1");
    line("latency_p50", "pyserial_rfc2217", peerLat.P50, plainLat.P50, "us", "peer baseline");
    line("latency_p99", "rfc2217", rfcLat.P99, plainLat.P99, "us", "reported");
    line("latency_p99", "socket", rawLat.P99, plainLat.P99, "us", "reported");
    line("latency_p99", "pyserial_rfc2217", peerLat.P99, plainLat.P99, "us", "peer baseline");

    const long plainWakes = plain.Turn(server, [](Client& c) { return c.Idle(); });
    auto idle = [&](Client& c) {
        return double(c.Turn(server, [](Client& x) { return x.Idle(); }));
    };
    line("idle_wakeups_3s", "rfc2217", idle(rfc), double(plainWakes), "context switches",
         "sarnel <= plain_tcp");
    line("idle_wakeups_3s", "socket", idle(raw), double(plainWakes), "context switches",
         "sarnel <= plain_tcp");
    return 0;
}
