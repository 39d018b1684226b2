/*
 * Drives a repeating timer from a replaceable countdown. Each TTimer takes one tick from the
 * current clock when built and keeps it. Both setters go through Restart, which starts or stops
 * that tick, and an expiry returns through Elapsed to OnTimer.
 */
#include "controls/Timer.h"

#include "platform/gui/Application.h"

#include <QObject>
#include <QTimerEvent>
#include <exception>
#include <utility>

namespace sarnel {

namespace {

// A Qt timer on a plain QObject: killTimer is safe inside timerEvent, so the handler may
// stop its own countdown.
class TQtTick final : public QObject, public TTick {
public:
    explicit TQtTick(std::function<void()> Elapsed) : FElapsed(std::move(Elapsed)) {}

    void Start(int IntervalMs) override {
        Stop();
        FTimerId = startTimer(IntervalMs, Qt::PreciseTimer);
    }
    void Stop() override {
        // The id is zeroed before the kill, so a repeated Stop does nothing.
        if (FTimerId != 0) killTimer(std::exchange(FTimerId, 0));
    }

protected:
    void timerEvent(QTimerEvent* Event) override {
        if (Event->timerId() == FTimerId) FElapsed();
    }

private:
    std::function<void()> FElapsed;
    int FTimerId = 0;
};

class TQtClock final : public TTimerClock {
public:
    std::unique_ptr<TTick> NewTick(std::function<void()> Elapsed) override {
        return std::make_unique<TQtTick>(std::move(Elapsed));
    }
};

TTimerClock* replacedClock = nullptr;

TTimerClock& currentClock() {
    static TQtClock QtClock;
    return replacedClock ? *replacedClock : QtClock;
}

} // namespace

TTimerClock* SetTimerClock(TTimerClock* Clock) {
    return std::exchange(replacedClock, Clock);
}

// Capturing this holds because the timer owns the tick and can't be copied or moved.
TTimer::TTimer() : FTick(currentClock().NewTick([this] { Elapsed(); })) {}

TTimer::~TTimer() = default;

void TTimer::SetEnabled(bool Value) {
    // An unchanged value keeps the running count: enabling again 900 ms into 1000 still fires 100
    // ms later.
    if (Value == FEnabled) return;
    FEnabled = Value;
    Restart();
}

void TTimer::SetInterval(int Value) {
    if (Value == FInterval) return;
    FInterval = Value;
    Restart();
}

void TTimer::Restart() {
    // Interval 0 stops the tick but leaves FEnabled set, so a later SetInterval(500) starts it
    // again.
    if (FEnabled && FInterval > 0)
        FTick->Start(FInterval);
    else
        FTick->Stop();
}

void TTimer::Elapsed() {
    if (!OnTimer) return;
    // Under the Qt clock this runs inside timerEvent, and exceptions must not unwind through Qt's
    // event loop.
    try {
        OnTimer(this);
    } catch (const std::exception& E) {
        Application().HandleException(this, E);
    }
}

} // namespace sarnel
