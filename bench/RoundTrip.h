// The loops that the serial-API benchmarks time, each the same work through plain POSIX calls
// on a descriptor and through the layer on a handle, so that every figure is a ratio of like
// to like in one run.
#pragma once

#include "platform/comm/Comm.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace sarnel::bench {

using namespace sarnel::win;
using Clock = std::chrono::steady_clock;

inline constexpr std::size_t kChunk = 4096;

// An overlapped call that neither completed nor is pending ends the benchmark: waiting on its
// event would wait for ever.
inline void started(BOOL ok, const char* call) {
    if (!ok && GetLastError() != ERROR_IO_PENDING)
        throw std::runtime_error(std::string(call) + " failed: error " +
                                 std::to_string(GetLastError()));
}

inline double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// ---- throughput ----
// Each side moves its share in 4 KiB writes while reading the echo, until all came back.

inline Clock::duration plainSegment(int fd, std::size_t total) {
    std::vector<char> out(kChunk, 'x'), in(65536);
    std::size_t sent = 0, received = 0, chunkAt = 0;
    const auto start = Clock::now();
    while (received < total) {
        pollfd pfd{fd, POLLIN, 0};
        if (sent < total) pfd.events |= POLLOUT;
        ::poll(&pfd, 1, -1);
        if ((pfd.revents & POLLOUT) && sent < total) {
            ssize_t w = ::write(fd, out.data() + chunkAt, kChunk - chunkAt);
            if (w > 0) {
                chunkAt += static_cast<std::size_t>(w);
                sent += static_cast<std::size_t>(w);
                if (chunkAt == kChunk) chunkAt = 0;
            }
        }
        if (pfd.revents & POLLIN) {
            ssize_t r = ::read(fd, in.data(), in.size());
            if (r > 0) received += static_cast<std::size_t>(r);
        }
    }
    return Clock::now() - start;
}

inline Clock::duration layerSegment(HANDLE h, std::size_t total) {
    SetCommMask(h, EV_RXCHAR);
    HANDLE evRx = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE evTx = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<char> out(kChunk, 'x'), in(65536);
    std::size_t sent = 0, received = 0;
    OVERLAPPED ovRx{}, ovTx{};
    ovRx.hEvent = evRx;
    ovTx.hEvent = evTx;
    DWORD mask = 0, n = 0;
    bool writing = false;
    const auto start = Clock::now();
    started(WaitCommEvent(h, &mask, &ovRx), "WaitCommEvent");
    while (received < total) {
        // One write in flight at a time, as the plain loop writes once per wake.
        if (!writing && sent < total) {
            started(WriteFile(h, out.data(), kChunk, &n, &ovTx), "WriteFile");
            writing = true;
        }
        HANDLE list[2] = {evRx, evTx};
        DWORD r = WaitForMultipleObjects(writing ? 2 : 1, list, FALSE, INFINITE);
        if (r == WAIT_OBJECT_0) {
            if (!GetOverlappedResult(h, &ovRx, &n, FALSE)) started(FALSE, "WaitCommEvent");
            COMSTAT st{};
            ClearCommError(h, nullptr, &st);
            OVERLAPPED ovRead{};
            ovRead.hEvent = evRx;
            if (ReadFile(h, in.data(), st.cbInQue, &n, &ovRead))
                received += n;
            else
                started(FALSE, "ReadFile");
            started(WaitCommEvent(h, &mask, &ovRx), "WaitCommEvent");
        } else if (r == WAIT_OBJECT_0 + 1) {
            if (!GetOverlappedResult(h, &ovTx, &n, FALSE)) started(FALSE, "WriteFile");
            sent += n;
            writing = false;
        }
    }
    const auto took = Clock::now() - start;
    SetCommMask(h, 0); // ends the wait: the layer leaves the device alone until the next turn
    CloseHandle(evRx);
    CloseHandle(evTx);
    return took;
}

// ---- latency ----
// One byte out and back; the layer's receiving side is woken by WaitCommEvent.

inline double plainTrip(int fd) {
    char c = 'a', back;
    const auto t0 = Clock::now();
    [[maybe_unused]] ssize_t w = ::write(fd, &c, 1);
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        ::poll(&pfd, 1, -1);
        if (::read(fd, &back, 1) == 1) break;
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

struct LayerTrip {
    explicit LayerTrip(HANDLE port) : H(port) {
        Ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        EvTx = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        Ov.hEvent = Ev;
        OvTx.hEvent = EvTx;
    }
    ~LayerTrip() {
        CloseHandle(Ev);
        CloseHandle(EvTx);
    }
    double operator()() {
        SetCommMask(H, EV_RXCHAR);
        started(WaitCommEvent(H, &Mask, &Ov), "WaitCommEvent");
        char c = 'a', back;
        const auto t0 = Clock::now();
        started(WriteFile(H, &c, 1, &N, &OvTx), "WriteFile");
        WaitForSingleObject(Ev, INFINITE);
        if (!GetOverlappedResult(H, &Ov, &N, FALSE)) started(FALSE, "WaitCommEvent");
        OVERLAPPED ovRead{};
        ovRead.hEvent = EvTx;
        if (!ReadFile(H, &back, 1, &N, &ovRead)) started(FALSE, "ReadFile");
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        SetCommMask(H, 0);
        return us;
    }
    HANDLE H, Ev, EvTx;
    OVERLAPPED Ov{}, OvTx{};
    DWORD Mask = 0, N = 0;
};

struct Percentiles {
    double P50, P99;
};

inline Percentiles percentiles(std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

inline long switches() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return ru.ru_nvcsw + ru.ru_nivcsw;
}

// Context switches of a thread that polls an idle descriptor for the time given.
inline long plainIdleSwitches(int fd, Clock::duration idle) {
    const int stop = ::eventfd(0, EFD_CLOEXEC);
    long count = 0;
    std::thread waiter([&] {
        const long before = switches();
        pollfd fds[2] = {{fd, POLLIN, 0}, {stop, POLLIN, 0}};
        ::poll(fds, 2, -1);
        count = switches() - before;
    });
    std::this_thread::sleep_for(idle);
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t w = ::write(stop, &one, sizeof one);
    waiter.join();
    ::close(stop);
    return count;
}

// Context switches of a thread that waits on an idle open port for the time given; ends the
// wait and clears the mask after.
inline long idleWaitSwitches(HANDLE h, Clock::duration idle) {
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    long count = 0;
    std::thread waiter([&] {
        OVERLAPPED ov{};
        ov.hEvent = ev;
        DWORD mask = 0;
        WaitCommEvent(h, &mask, &ov);
        const long before = switches();
        HANDLE list[2] = {stop, ev};
        WaitForMultipleObjects(2, list, FALSE, INFINITE);
        count = switches() - before;
    });
    std::this_thread::sleep_for(idle);
    SetEvent(stop);
    waiter.join();
    SetCommMask(h, 0);
    CloseHandle(ev);
    CloseHandle(stop);
    return count;
}

} // namespace sarnel::bench
