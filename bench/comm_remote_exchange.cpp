// A remote port through a real ser2net in the two shapes a program talks to a device in, beside
// plain TCP through the same ser2net: how long an open takes until the first byte is back
// (the component's open with the settings read back, as the plug tester does it, 20 opens,
// median), and the rate of a request/response exchange, where each 4 KiB request waits for its
// whole echo before the next goes (the plug tester's data phase, any command protocol).
// ser2net sets no TCP_NODELAY, so the last part of an answer waits for the client's
// acknowledgement of the part before; plain TCP is measured with and without TCP_QUICKACK
// re-armed after each read. ser2net (a child, on 127.0.0.1 only) serves one echoing
// pseudo-terminal through an RFC 2217 and a plain TCP accepter, which the clients take in
// turns, each on a fresh connection. Prints one JSON line per figure.
#include "bench/EchoPty.h"
#include "bench/RoundTrip.h"
#include "bench/Ser2netChild.h"
#include "platform/gui/Application.h"
#include "serial/Sarnel.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace sarnel::bench;

namespace {

constexpr int kOpens = 20;
constexpr int kExchangeRounds = 5;
constexpr auto kExchangeTurn = std::chrono::milliseconds(1000);
constexpr std::size_t kRequest = 4096;
constexpr int kWarmExchanges = 10;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void line(const char* figure, const char* port, double layer, double plain, const char* unit,
          const char* target) {
    std::printf("{\"bench\":\"comm_remote_exchange\",\"figure\":\"%s\",\"port\":\"%s\","
                "\"unit\":\"%s\",\"sarnel\":%.3f,\"plain_tcp\":%.3f,\"ratio\":%.3f,"
                "\"target\":\"%s\"}\n",
                figure, port, unit, layer, plain,
                plain > 0 ? layer / plain : (layer > 0 ? 1e9 : 1.0), target);
    std::fflush(stdout);
}

// ---- open to first byte ----

// The component opens the port, reads back what the far end confirmed, sends one byte and
// waits for its echo.
double componentOpen(const std::string& name) {
    sarnel::TSarnel port(nullptr);
    port.SetPort(name);
    port.SetBaudRate(sarnel::br115200);
    std::atomic<int> got{0};
    port.OnRxChar = [&](sarnel::TObject*, int count) {
        std::string text;
        port.ReadText(text, count);
        got += static_cast<int>(text.size());
    };
    const auto start = Clock::now();
    port.OpenPort();
    const sarnel::TConfirmedSettings confirmed = port.ConfirmedSettings();
    port.WriteText("a");
    if (!sarnel::Application().ProcessMessagesUntil([&] { return got.load() > 0; },
                                                    std::chrono::seconds(10)))
        throw std::runtime_error("no echo after the open of " + name);
    const double ms = milliseconds(Clock::now() - start);
    if (!confirmed.Remote) throw std::runtime_error(name + " is no remote port");
    port.ClosePort();
    return ms;
}

// The same for plain TCP: connect, one byte out, its echo back.
double plainOpen(int port) {
    const auto start = Clock::now();
    const int fd = connectPlain(port);
    plainTrip(fd);
    const double ms = milliseconds(Clock::now() - start);
    ::close(fd);
    return ms;
}

// ---- request/response ----

// Bytes per second one way: requests of kRequest bytes, each waiting for its whole echo, for
// the length of a turn (after a few untimed ones).
template <class Exchange> double exchangeRate(Exchange&& exchange) {
    for (int i = 0; i < kWarmExchanges; ++i)
        exchange();
    std::size_t bytes = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < kExchangeTurn) {
        exchange();
        bytes += kRequest;
    }
    return double(bytes) / std::chrono::duration<double>(Clock::now() - start).count();
}

double plainExchanges(int port, bool quickAck) {
    const int fd = connectPlain(port);
    const std::vector<char> out(kRequest, 'r');
    std::vector<char> in(65536);
    const int on = 1;
    const double rate = exchangeRate([&] {
        if (!writeAll(fd, out.data(), out.size(), -1)) throw std::runtime_error("write");
        std::size_t back = 0;
        while (back < kRequest) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, -1);
            const ssize_t r = ::read(fd, in.data(), in.size());
            if (r == 0) throw std::runtime_error("ser2net closed the connection");
            if (r > 0) back += static_cast<std::size_t>(r);
            if (quickAck) ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        }
    });
    ::close(fd);
    return rate;
}

double layerExchanges(const std::string& name) {
    HANDLE h = CreateFileA(("\\\\.\\" + name).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileA " + name);
    SetupComm(h, 65536, 65536);
    DCB d{};
    GetCommState(h, &d);
    d.BaudRate = 115200;
    SetCommState(h, &d);
    GetCommState(h, &d);           // the far end's answers are in before anything is timed
    COMMTIMEOUTS t{0, 0, 0, 0, 0}; // a read waits for all it asked for
    SetCommTimeouts(h, &t);
    const std::vector<char> out(kRequest, 'r');
    std::vector<char> in(kRequest);
    const double rate = exchangeRate([&] {
        DWORD n = 0;
        if (!WriteFile(h, out.data(), DWORD(kRequest), &n, nullptr) || n != kRequest)
            throw std::runtime_error("WriteFile " + name);
        if (!ReadFile(h, in.data(), DWORD(kRequest), &n, nullptr) || n != kRequest)
            throw std::runtime_error("ReadFile " + name);
    });
    CloseHandle(h);
    return rate;
}

} // namespace

int main() {
    sarnel::Application();
    EchoPty pty;
    Ser2net server(pty.Path());
    const std::string rfc = "rfc2217://127.0.0.1:" + std::to_string(server.Rfc);
    const std::string raw = "socket://127.0.0.1:" + std::to_string(server.Raw);
    // Every client meets the device released by the one before.
    auto turn = [&](auto&& work) {
        server.AwaitRelease();
        return work();
    };

    std::vector<double> openRfc, openRaw, openPlain;
    for (int i = 0; i < kOpens; ++i) {
        openRfc.push_back(turn([&] { return componentOpen(rfc); }));
        openRaw.push_back(turn([&] { return componentOpen(raw); }));
        openPlain.push_back(turn([&] { return plainOpen(server.Raw); }));
    }
    const double plainMs = median(openPlain);
    line("open_to_first_byte_p50", "rfc2217", median(openRfc), plainMs, "ms", "sarnel <= 50");
    line("open_to_first_byte_p50", "socket", median(openRaw), plainMs, "ms", "sarnel <= 50");
    line("open_to_first_byte_max", "rfc2217", *std::max_element(openRfc.begin(), openRfc.end()),
         *std::max_element(openPlain.begin(), openPlain.end()), "ms", "reported");

    std::vector<double> plainRate, quickRate, rfcRate, rawRate;
    for (int round = 0; round < kExchangeRounds; ++round) {
        plainRate.push_back(turn([&] { return plainExchanges(server.Raw, false); }));
        quickRate.push_back(turn([&] { return plainExchanges(server.Raw, true); }));
        rfcRate.push_back(turn([&] { return layerExchanges(rfc); }));
        rawRate.push_back(turn([&] { return layerExchanges(raw); }));
    }
    constexpr double kMB = 1e6;
    const double quick = median(quickRate) / kMB;
    line("request_response", "rfc2217_vs_plain_quickack", median(rfcRate) / kMB, quick, "MB/s",
         "ratio >= 0.8");
    line("request_response", "socket_vs_plain_quickack", median(rawRate) / kMB, quick, "MB/s",
         "ratio >= 0.8");
    line("request_response", "plain_without_quickack", median(plainRate) / kMB, quick, "MB/s",
         "reported");
    return 0;
}
