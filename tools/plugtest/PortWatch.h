// The port under test and what its event thread reports: received bytes (with arrival
// times), modem-line changes, line errors, breaks and the transmit queue running empty. The
// handlers run on the event thread (smNone); the tester waits on a condition, never polls.
#pragma once

#include "serial/Sarnel.h"
#include "tools/plugtest/DataChecker.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace sarnel::plugtest {

using TClock = std::chrono::steady_clock;

struct TLineErrorCounts {
    // Error events that reported each kind (the device reports kinds, not bytes).
    std::uint64_t Framing = 0;
    std::uint64_t Parity = 0;
    std::uint64_t Overrun = 0;
    std::uint64_t RxOverflow = 0;
    std::uint64_t Break = 0;
    std::uint64_t Total() const { return Framing + Parity + Overrun + RxOverflow + Break; }
};

// What the event thread has told so far; read under TPortWatch's lock.
struct TWatchState {
    std::uint64_t Received = 0;
    std::vector<std::uint8_t> Recent; // bytes since the last ClearRecent
    TClock::time_point FirstArrival{}, LastArrival{};
    std::uint64_t FirstChunk = 0; // bytes that came with the first arrival
    bool Arrived = false;
    TModemSignals Lines;     // as the line events last reported them
    unsigned LineEvents = 0; // CTS, DSR, RLSD and ring events
    unsigned TxEmpties = 0;
    TClock::time_point LastTxEmpty{};
    TLineErrorCounts Errors;
};

class TPortWatch {
public:
    // Sets up the port's handlers and events; the caller sets the line settings and opens.
    TPortWatch();
    ~TPortWatch();
    TPortWatch(const TPortWatch&) = delete;
    TPortWatch& operator=(const TPortWatch&) = delete;

    TSarnel& Port() { return FPort; }

    // Waits until Done(state) holds or Limit passes; returns whether it held.
    bool WaitFor(const std::function<bool(const TWatchState&)>& Done, TClock::duration Limit);
    // Waits until no byte arrived for Quiet (at most Limit in all).
    void WaitQuiet(TClock::duration Quiet, TClock::duration Limit);
    TWatchState Snapshot();
    // Forgets the arrivals, the recent bytes and the counts; the line states stay.
    void ResetCounts();
    // The device vanished during the run: the port's loss notice came, which the GUI thread
    // (the tester's own) takes from its queue while it waits here for up to Limit.
    bool AwaitLoss(TClock::duration Limit);
    // Serves the GUI thread's queue until the port has reopened its device (AutoReopen),
    // however long that takes; forgets the loss.
    void AwaitReturn();
    // Received bytes go to Checker as well (nullptr: no longer); it is then only touched under
    // the lock, so read it after detaching. Once this returns with nullptr, the event thread
    // no longer touches the checker it had. Prefer TCheckerAttachment, which detaches on
    // every way out.
    void AttachChecker(TDataChecker* Checker);

private:
    void received(const std::uint8_t* P, int N);
    template <class F> void update(F&& Change);

    std::mutex FLock;
    std::condition_variable FChanged;
    TWatchState FState;
    TDataChecker* FChecker = nullptr;
    std::vector<std::uint8_t> FReadBuffer; // event thread only
    bool FLost = false;                    // GUI thread only
    // Last, so that it goes first: even when closing it raised in the destructor, the port's
    // own destructor ends the event thread before the members its handlers use go.
    TSarnel FPort;
};

// The checker attached to the watch for this object's lifetime: detached on every way out of
// the scope, an exception included, before the checker (declared before this) is destroyed.
class TCheckerAttachment {
public:
    TCheckerAttachment(TPortWatch& Watch, TDataChecker& Checker) : FWatch(Watch) {
        FWatch.AttachChecker(&Checker);
    }
    ~TCheckerAttachment() { Detach(); }
    TCheckerAttachment(const TCheckerAttachment&) = delete;
    TCheckerAttachment& operator=(const TCheckerAttachment&) = delete;
    // Detaches now (the checker's figures may be read after this).
    void Detach() {
        if (FAttached) FWatch.AttachChecker(nullptr);
        FAttached = false;
    }

private:
    TPortWatch& FWatch;
    bool FAttached = true;
};

} // namespace sarnel::plugtest
