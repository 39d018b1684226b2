// Waits of the test's own thread, the GUI thread, that serve the application's queue: for a
// helper thread that may call Synchronize, and for a condition no thread wakes the GUI thread
// for. Both are bounded and say what they awaited.
#pragma once

#include "platform/gui/Application.h"
#include "tests/support/GuiPump.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace sarnel::test {

// A helper thread whose body may call Application().Synchronize. The code under test serves
// the queue only for a while (a write, an open); a Synchronize that comes later is served by
// Join, so the join never waits for a call nobody serves.
class TSyncingThread {
public:
    TSyncingThread(std::string What, std::function<void()> Body)
        : FWhat(std::move(What)), FThread([this, Body = std::move(Body)] {
              Body();
              FEnded.Set();
          }) {}
    ~TSyncingThread() { Join(); }
    TSyncingThread(const TSyncingThread&) = delete;
    TSyncingThread& operator=(const TSyncingThread&) = delete;

    // Serves the GUI queue until the body has ended, then joins. A body still running after
    // Limit cannot be joined without hanging the test, and it uses the test's frame: the
    // program ends, saying what it waited for.
    void Join(std::chrono::milliseconds Limit = GuiPumpLimit) {
        if (!FThread.joinable()) return;
        if (!PumpUntil([this] { return FEnded.IsSet(); }, Limit)) {
            std::fprintf(stderr, "%s: still running after %lld ms\n", FWhat.c_str(),
                         static_cast<long long>(Limit.count()));
            std::abort();
        }
        FThread.join();
    }

private:
    std::string FWhat;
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
