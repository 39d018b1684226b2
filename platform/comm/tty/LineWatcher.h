// A helper thread blocked in TIOCMIWAIT that signals an eventfd when a modem line changes.
// The kernel offers modem-line changes only through this blocking call.
#pragma once

#include "platform/comm/core/Fd.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sarnel::win {

class LineWatcher {
public:
    explicit LineWatcher(int ttyFd);
    // Stops and joins the thread.
    ~LineWatcher();
    LineWatcher(const LineWatcher&) = delete;
    LineWatcher& operator=(const LineWatcher&) = delete;

    // Readable while a change is waiting to be collected.
    int Descriptor() const { return FEvent.Get(); }
    // True when a change came since the last call.
    bool Collect();
    // False once the driver turned out not to support TIOCMIWAIT.
    bool Supported() const { return FSupported.load(); }

private:
    void run();

    int FTty;
    Fd FEvent;
    std::atomic<bool> FStop{false};
    std::atomic<bool> FChanged{false}; // spares Collect a system call while nothing changed
    std::atomic<bool> FSupported{true};
    std::mutex FLock;
    std::condition_variable FDone;
    bool FExited = false;
    std::thread FThread;
};

} // namespace sarnel::win
