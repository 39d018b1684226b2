#include "serial/BreakTimer.h"

namespace sarnel {

void TBreakTimer::Arm(TClock::time_point Until, std::function<void()> End) {
    std::lock_guard Lock(FLock);
    if (!FUntil || Until > *FUntil) FUntil = Until;
    FEnd = std::move(End);
    if (!FThread.joinable()) {
        FStopping = false;
        FThread = std::thread([this] { run(); });
    }
    FChanged.notify_all();
}

void TBreakTimer::run() {
    std::unique_lock Lock(FLock);
    for (;;) {
        FChanged.wait(Lock, [this] { return FStopping || FUntil; });
        if (FStopping) return;
        const TClock::time_point Until = *FUntil;
        // Woken early by a stop, or by an Arm that moved the end: look again.
        if (FChanged.wait_until(Lock, Until, [&] { return FStopping || *FUntil != Until; }))
            continue;
        FUntil.reset();
        std::function<void()> End = std::move(FEnd);
        FEnd = nullptr;
        Lock.unlock();
        if (End) End();
        Lock.lock();
    }
}

void TBreakTimer::Stop() noexcept {
    std::function<void()> End;
    std::thread Thread;
    {
        std::lock_guard Lock(FLock);
        FStopping = true;
        if (FUntil) End = std::move(FEnd);
        FUntil.reset();
        FEnd = nullptr;
        Thread = std::move(FThread);
        FChanged.notify_all();
    }
    if (Thread.joinable()) Thread.join();
    try {
        if (End) End();
    } catch (...) {
        // Ending the break of a device that is going away: nothing is left to tell.
    }
}

} // namespace sarnel
