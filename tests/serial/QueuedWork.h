// Learns that work was queued for the GUI thread, by standing in for an outside event loop:
// the queue wakes its loop when a call is queued. While it stands in, queued work stays queued.
#pragma once

#include "platform/gui/Application.h"
#include "tests/support/GuiPump.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace sarnel::test {

class TQueuedWork : public TEventLoop {
public:
    TQueuedWork() {
        Application().SetEventLoop(this);
        std::lock_guard Lock(FLock);
        FWoken = false; // the registration itself wakes
    }
    ~TQueuedWork() override { Application().SetEventLoop(nullptr); }
    TQueuedWork(const TQueuedWork&) = delete;
    TQueuedWork& operator=(const TQueuedWork&) = delete;

    void Wake() override {
        {
            std::lock_guard Lock(FLock);
            FWoken = true;
        }
        FChanged.notify_all();
    }
    void ProcessEvents() override {}
    void WaitForEvents(std::chrono::steady_clock::time_point Deadline) override {
        std::unique_lock Lock(FLock);
        FChanged.wait_until(Lock, Deadline, [this] { return FWoken; });
    }
    // Until something was queued; false when nothing was within the limit.
    bool Wait() {
        std::unique_lock Lock(FLock);
        return FChanged.wait_for(Lock, GuiPumpLimit, [this] { return FWoken; });
    }

private:
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FWoken = false;
};

} // namespace sarnel::test
