// Waits of the test's own thread, the GUI thread, that serve the application's queue: for a
// helper thread that may call Synchronize, and for a condition no thread wakes the GUI thread
// for. Both are bounded.
#pragma once

#include "tests/platform/gui/JoinServing.h"
#include "tests/support/GuiPump.h"

#include <chrono>
#include <functional>
#include <thread>
#include <utility>

namespace sarnel::test {

// A helper thread whose body may call Application().Synchronize. The code under test serves
// the queue only for a while (a write, an open); a Synchronize that comes later is served by
// Join (JoinServing), so the join never waits for a call nobody serves. Joined on every way
// out of the test.
class TSyncingThread {
public:
    explicit TSyncingThread(std::function<void()> Body)
        : FThread([this, Body = std::move(Body)] {
              Body();
              FEnded.Set();
          }) {}
    ~TSyncingThread() { Join(); }
    TSyncingThread(const TSyncingThread&) = delete;
    TSyncingThread& operator=(const TSyncingThread&) = delete;

    void Join() {
        if (FThread.joinable()) JoinServing(FThread, FEnded);
    }

private:
    TGuiPumpSignal FEnded;
    std::thread FThread; // last: it starts once the rest is there
};

// Serves the GUI queue until Done() holds or Limit passes, looking again every millisecond:
// for what another thread changes without waking the GUI thread (the plug's call counts).
inline bool PumpPolling(const std::function<bool()>& Done,
                        std::chrono::milliseconds Limit = GuiPumpLimit) {
    const auto End = std::chrono::steady_clock::now() + Limit;
    while (!Done()) {
        if (std::chrono::steady_clock::now() >= End) return false;
        PumpUntil(Done, std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace sarnel::test
