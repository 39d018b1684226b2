// A thread object in the framework's style: created suspended, a virtual body, a terminate
// flag, priorities, and waits that keep the GUI thread serving its queue.
#pragma once

#include "platform/gui/Application.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace sarnel {

enum TThreadPriority : std::uint8_t {
    tpIdle,
    tpLowest,
    tpLower,
    tpNormal,
    tpHigher,
    tpHighest,
    tpTimeCritical
};

// Linux nice value for a priority level (idle 19 ... time-critical -20).
int NiceValueOf(TThreadPriority Priority);

// Usage: derive, override Execute, construct (suspended), Resume. Execute runs on the new
// thread and should return soon after Terminated() becomes true, or after whatever stop signal
// the derived class uses.
//
// A derived class whose Execute touches its own members must call Stop() in its own destructor:
// by the time ~TThread runs those members are gone. ~TThread calls Stop() too, as a last guard.
//
// Waiting (WaitFor, Stop, destruction) on the GUI thread keeps serving Synchronize calls and
// sent messages, so a body blocked handing work to the GUI thread can finish.
class TThread {
public:
    // Always suspended: a body started from the base constructor could run before the derived
    // object exists.
    TThread();
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts the body the first time; later calls do nothing. Throws std::system_error when the
    // system cannot create the thread (the object stays suspended).
    void Resume();
    void Start() { Resume(); }
    bool Suspended() const;

    // Sets the terminate flag; the body decides when to look at it.
    void Terminate() { FTerminated.store(true); }
    bool Terminated() const { return FTerminated.load(); }

    // Blocks until the body has ended and returns ReturnValue(). Returns at once for a thread
    // that was never started. Throws std::logic_error when called from the thread itself.
    int WaitFor();

    // Terminate, then WaitFor. Idempotent. Called from the thread itself it only terminates,
    // so a derived destructor that runs on its own thread cannot throw.
    void Stop() noexcept;

    // Whether the body has ended (normally or through an exception).
    bool Finished() const { return FFinished.load(); }

    // The exception that left Execute, kept without being shown; empty when none.
    std::exception_ptr FatalException() const;

    // Best effort: applied when the body starts and at once while it runs; a level the process
    // may not take (raising priority usually needs privileges) is kept but not applied.
    TThreadPriority Priority() const { return FPriority.load(); }
    void SetPriority(TThreadPriority Value);

    // Runs on the GUI thread after the body ended, through Synchronize, unless empty.
    std::function<void(TThread* Sender)> OnTerminate;

    int ReturnValue() const { return FReturnValue.load(); }

protected:
    // The thread body.
    virtual void Execute() = 0;
    // Runs on the thread after Execute, also after an exception; by default calls OnTerminate
    // through Synchronize. An exception it raises is kept as FatalException when none is.
    virtual void DoTerminate();

    // Runs Method on the GUI thread while this thread waits; raises Method's exception here.
    void Synchronize(const TThreadMethod& Method) { FApplication.Synchronize(Method); }
    void SetReturnValue(int Value) { FReturnValue.store(Value); }

private:
    void Body();
    void ApplyPriority(TThreadPriority Value);
    void Join();
    bool OnOwnThread() const;

    TApplication& FApplication;
    mutable std::mutex FLock;
    std::condition_variable FFinishedChanged;
    std::thread FThread;
    std::atomic<bool> FStarted{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::atomic<TThreadPriority> FPriority{tpNormal};
    std::atomic<int> FReturnValue{0};
    std::atomic<int> FTid{0}; // system thread id while the body runs, for SetPriority
    std::exception_ptr FFatal;
};

} // namespace sarnel
