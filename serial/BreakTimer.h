// Ends a break on the line when its time is up, on a thread of its own, so that no caller
// waits for it: the thread sleeps on a condition until the end, no timer loop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace sarnel {

class TBreakTimer {
public:
    using TClock = std::chrono::steady_clock;

    TBreakTimer() = default;
    ~TBreakTimer() { Stop(); }
    TBreakTimer(const TBreakTimer&) = delete;
    TBreakTimer& operator=(const TBreakTimer&) = delete;

    // Calls End at Until on the timer's thread. While a break is held, a later Arm keeps the
    // later of the two ends (and the new End). Any thread.
    void Arm(TClock::time_point Until, std::function<void()> End);
    // Ends a held break at once (calls End on the calling thread) and ends the thread; waits
    // at most for an End already running. Idempotent; the timer can be armed again after.
    void Stop() noexcept;

private:
    void run();

    std::mutex FLock;
    std::condition_variable FChanged;
    std::optional<TClock::time_point> FUntil;
    std::function<void()> FEnd;
    bool FStopping = false;
    std::thread FThread;
};

} // namespace sarnel
