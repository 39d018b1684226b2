/*
 * Runs a virtual body on a std::thread and publishes its end through FFinished, which is set only
 * once Execute and DoTerminate have both returned or thrown. FLock guards the thread handle and
 * the stored exception, and keeps thread id and priority in step. A waiter first waits for
 * FFinished, by condition variable or by serving the GUI queue, and only then joins.
 */
#include "platform/gui/Thread.h"

#include "platform/gui/ThreadSystem.h"

#include <stdexcept>

namespace sarnel {

int NiceValueOf(TThreadPriority Priority) {
    // Indexed by the enum's order, so both must change together: tpLower is 2 and gives 5.
    static constexpr int Nice[] = {19, 10, 5, 0, -5, -10, -20};
    return Priority <= tpTimeCritical ? Nice[Priority] : 0;
}

TThread::TThread() : FApplication(Application()) {}

TThread::~TThread() {
    if (OnOwnThread()) {
        // Destroyed by its own body: nobody can join it, let it end on its own.
        FThread.detach();
        return;
    }
    Stop();
}

void TThread::Resume() {
    std::lock_guard Lock(FLock);
    if (FStarted.load()) return;
    FThread = std::thread(&TThread::Body, this);
    FStarted.store(true);
}

bool TThread::Suspended() const {
    return !FStarted.load();
}

void TThread::Body() {
    {
        // Resume holds FLock until FThread and FStarted are set, so Execute cannot run before
        // OnOwnThread can recognise this thread.
        std::lock_guard Lock(FLock);
        FTid.store(CurrentThreadId());
        ApplyPriority(FPriority.load());
    }
    std::exception_ptr Fatal;
    try {
        Execute();
    } catch (...) {
        Fatal = std::current_exception();
    }
    try {
        DoTerminate();
    } catch (...) {
        if (!Fatal) Fatal = std::current_exception();
    }
    {
        std::lock_guard Lock(FLock);
        FFatal = Fatal;
        FTid.store(0); // the system may give the id to another thread once this one ends
        FFinished.store(true);
    }
    FFinishedChanged.notify_all();
    // A GUI thread in ServeUntil does not wait on the condition variable, so it needs its own wake
    // to look at FFinished again.
    FApplication.WakeGuiThread();
}

void TThread::DoTerminate() {
    if (OnTerminate) Synchronize([this] { OnTerminate(this); });
}

void TThread::ApplyPriority(TThreadPriority Value) {
    if (const int Tid = FTid.load()) ApplyThreadPriority(Tid, Value);
}

void TThread::SetPriority(TThreadPriority Value) {
    // Body publishes its id and reads the level under the same lock, so either it sees the new
    // level or this call finds the id.
    std::lock_guard Lock(FLock);
    if (FPriority.load() == Value) return;
    FPriority.store(Value);
    ApplyPriority(Value);
}

int TThread::WaitFor() {
    if (OnOwnThread()) throw std::logic_error("A thread cannot wait for itself");
    if (!FStarted.load()) return ReturnValue();
    if (FApplication.IsGuiThread()) {
        FApplication.ServeUntil([this] { return FFinished.load(); });
    } else {
        std::unique_lock Lock(FLock);
        FFinishedChanged.wait(Lock, [this] { return FFinished.load(); });
    }
    Join();
    return ReturnValue();
}

void TThread::Join() {
    std::lock_guard Lock(FLock);
    // Body takes FLock for the last time when it sets FFinished, which WaitFor has already seen,
    // so holding the lock here cannot block it. A second waiter finds nothing left to join.
    if (FThread.joinable()) FThread.join();
}

void TThread::Stop() noexcept {
    Terminate();
    if (!OnOwnThread()) WaitFor();
}

bool TThread::OnOwnThread() const {
    std::lock_guard Lock(FLock);
    return FThread.get_id() == std::this_thread::get_id();
}

std::exception_ptr TThread::FatalException() const {
    std::lock_guard Lock(FLock);
    return FFatal;
}

} // namespace sarnel
