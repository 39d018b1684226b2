// The serial device layer against plain poll/read/write, side by side over one pseudo-terminal
// whose master echoes every byte (a loop-back plug): round-trip throughput, 1-byte round-trip
// latency with the receiver woken by WaitCommEvent, and wake-ups of an idle open port.
// Prints one JSON line per figure.
#include "bench/EchoPty.h"
#include "bench/RoundTrip.h"
#include "platform/comm/Comm.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace sarnel::bench;

namespace {

constexpr std::size_t kTotal = 16u << 20;
constexpr int kSegments = 64; // turns per side: 256 KiB each
constexpr int kTrips = 5000;
constexpr int kWarmTrips = 200;
constexpr auto kIdle = std::chrono::seconds(3);

int openPlain(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(fd, TCSANOW, &t);
    return fd;
}

HANDLE openLayer(const std::string& path) {
    HANDLE h = CreateFileA(("\\\\.\\" + path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileA");
    SetupComm(h, 65536, 65536);
    COMMTIMEOUTS t{MAXDWORD, 0, 0, 0, 0};
    SetCommTimeouts(h, &t);
    return h;
}

long plainIdle(const std::string& path) {
    const int fd = openPlain(path);
    const long count = plainIdleSwitches(fd, kIdle);
    ::close(fd);
    return count;
}

long layerIdle(const std::string& path) {
    HANDLE h = openLayer(path);
    SetCommMask(h, EV_RXCHAR | EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_ERR | EV_BREAK);
    const long count = idleWaitSwitches(h, kIdle);
    CloseHandle(h);
    return count;
}

void line(const char* figure, double layer, double posix, const char* unit, const char* target) {
    std::printf("{\"bench\":\"comm_pty\",\"figure\":\"%s\",\"unit\":\"%s\",\"sarnel\":%.3f,"
                "\"posix\":%.3f,\"ratio\":%.3f,\"target\":\"%s\"}\n",
                figure, unit, layer, posix, posix > 0 ? layer / posix : (layer > 0 ? 1e9 : 1.0),
                target);
    std::fflush(stdout);
}

} // namespace

int main() {
    EchoPty plug;
    const std::string& path = plug.Path();
    // Both sides stay open on the one pty and take turns: a segment of the transfer, or a single
    // trip, each. The load of the machine, which drifts, so falls on both alike. While one side
    // works the other has nothing pending and leaves the device alone.
    int fd = openPlain(path);
    HANDLE h = openLayer(path);

    // Throughput from each side's median segment, so that a segment that another process
    // stalled does not decide the figure.
    std::vector<double> plainSec, layerSec;
    for (int round = 0; round < kSegments; ++round) {
        plainSec.push_back(seconds(plainSegment(fd, kTotal / kSegments)));
        layerSec.push_back(seconds(layerSegment(h, kTotal / kSegments)));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double segmentMib = double(kTotal) / kSegments / (1 << 20);
    line("throughput", segmentMib / median(layerSec), segmentMib / median(plainSec), "MiB/s",
         "ratio >= 0.97");

    std::vector<double> plainUs, layerUs;
    LayerTrip layerTrip(h);
    for (int i = 0; i < kWarmTrips + kTrips; ++i) {
        const double p = plainTrip(fd);
        const double l = layerTrip();
        if (i < kWarmTrips) continue;
        plainUs.push_back(p);
        layerUs.push_back(l);
    }
    const Percentiles plainLat = percentiles(plainUs), layerLat = percentiles(layerUs);
    line("latency_p50", layerLat.P50, plainLat.P50, "us", "ratio <= 1.05");
    line("latency_p99", layerLat.P99, plainLat.P99, "us", "reported");
    CloseHandle(h);
    ::close(fd);

    const long plainWakes = plainIdle(path);
    const long layerWakes = layerIdle(path);
    line("idle_wakeups_3s", double(layerWakes), double(plainWakes), "context switches",
         "sarnel <= posix");
    return 0;
}
