// TTimer: a repeating GUI-thread timer with the semantics the lamp relies on. Enabling a
// running timer does not restart it, a new interval restarts a running one, and an interval
// of 0 (or less) never fires. It counts on a clock that tests can replace.
#pragma once

#include "platform/rtl/Object.h"

#include <functional>
#include <memory>

namespace sarnel {

// One countdown of a clock: after Start(ms) it calls its handler every ms milliseconds until
// Stop or destruction. Start on a running countdown begins the count anew. Stop may be
// called from inside the handler.
class TTick {
public:
    virtual ~TTick() = default;
    virtual void Start(int IntervalMs) = 0;
    virtual void Stop() = 0;
};

// Where timers get their countdowns. The default is the Qt event loop of the GUI thread.
class TTimerClock {
public:
    virtual ~TTimerClock() = default;
    virtual std::unique_ptr<TTick> NewTick(std::function<void()> Elapsed) = 0;
};

// Test seam: timers created from now on count on Clock (not owned; nullptr restores the Qt
// clock). Returns the clock it replaces, nullptr for the Qt clock. GUI thread.
TTimerClock* SetTimerClock(TTimerClock* Clock);

class TTimer : public TObject {
public:
    TTimer();
    ~TTimer() override;
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    // Starts disabled.
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    // Milliseconds between two OnTimer calls; 1000 to begin with.
    int Interval() const { return FInterval; }
    void SetInterval(int Value);

    // Runs on the GUI thread with this timer as Sender. An exception it raises goes to the
    // application's exception display.
    TNotifyEvent OnTimer;

private:
    void Restart();
    void Elapsed();

    bool FEnabled = false;
    int FInterval = 1000;
    std::unique_ptr<TTick> FTick;
};

} // namespace sarnel
