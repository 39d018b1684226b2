// Whether a thread of this process is asleep in ppoll(), read from /proc: for tests whose
// premise is "another thread waits on the port", which a sleep cannot make sure of on a busy
// machine.
#pragma once

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <thread>

namespace sarnel::test {

// The first field of /proc/self/task/TID/syscall is the number of the call the thread is
// blocked in ("running" while it runs).
inline bool InPoll(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long call = -1;
    return (in >> call) && call == SYS_ppoll;
}

// Waits up to limit until the thread whose id lands in tid (it stores its gettid() there before
// it waits; 0 until then) is asleep in ppoll(); false when it never was.
inline bool AwaitInPoll(const std::atomic<pid_t>& tid,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (tid == 0 || !InPoll(tid)) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace sarnel::test
