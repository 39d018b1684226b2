/*
 * Gathers what the port's events report into one FState, guarded by FLock, for the test to wait on
 * or copy. Handlers change it through update, which wakes WaitFor and WaitQuiet. Device loss goes
 * another way: FLost lies outside the lock, and AwaitLoss and AwaitReturn run the application's
 * messages while they wait for it to change.
 */
#include "tools/plugtest/PortWatch.h"

#include "platform/gui/Application.h"

namespace sarnel::plugtest {

TPortWatch::TPortWatch() : FPort(nullptr) {
    FPort.SetSyncMethod(smNone);
    FPort.SetEvents({evRxChar, evTxEmpty, evRing, evBreak, evCTS, evDSR, evError, evRLSD});
    FPort.OnRxChar = [this](TObject*, int Count) {
        FReadBuffer.resize(static_cast<std::size_t>(Count));
        const int Got = FPort.ReadBytes(FReadBuffer.data(), Count);
        // Passes on the count actually read, so a short read adds no stale buffer bytes.
        received(FReadBuffer.data(), Got);
    };
    FPort.OnError = [this](TObject*, TComErrors Errors) {
        update([&](TWatchState& S) {
            // Contains adds 0 or 1, so these count error events, and one event can raise several
            // counters.
            S.Errors.Framing += Errors.Contains(ceFrame);
            S.Errors.Parity += Errors.Contains(ceRxParity);
            S.Errors.Overrun += Errors.Contains(ceOverrun);
            S.Errors.RxOverflow += Errors.Contains(ceRxOver);
        });
    };
    FPort.OnBreak = [this](TObject*) { update([](TWatchState& S) { ++S.Errors.Break; }); };
    const auto lineChange = [this](TModemSignal Line) {
        return [this, Line](TObject*, bool On) {
            update([&](TWatchState& S) {
                On ? S.Lines.Include(Line) : S.Lines.Exclude(Line);
                ++S.LineEvents;
            });
        };
    };
    FPort.OnCTSChange = lineChange(msCTS);
    FPort.OnDSRChange = lineChange(msDSR);
    FPort.OnRLSDChange = lineChange(msRLSD);
    // A ring is a pulse: the line's level is read when the tester samples.
    FPort.OnRing = [this](TObject*) { update([](TWatchState& S) { ++S.LineEvents; }); };
    FPort.OnDeviceLost = [this](TObject*) { FLost = true; };
    FPort.OnTxEmpty = [this](TObject*) {
        update([](TWatchState& S) {
            ++S.TxEmpties;
            S.LastTxEmpty = TClock::now();
        });
    };
}

TPortWatch::~TPortWatch() {
    // The handlers use this object's members: the thread ends before they go.
    try {
        // An exception leaving a destructor would end the program.
        FPort.ClosePort();
    } catch (...) {
    }
}

// Change runs under FLock, so it must not call Snapshot or another method that takes the lock.
template <class F> void TPortWatch::update(F&& Change) {
    {
        std::lock_guard Lock(FLock);
        Change(FState);
    }
    FChanged.notify_all();
}

void TPortWatch::received(const std::uint8_t* P, int N) {
    if (N <= 0) return;
    // Taken before the lock, so waiting for it does not make the bytes look later.
    const auto Now = TClock::now();
    update([&](TWatchState& S) {
        if (!S.Arrived) {
            S.Arrived = true;
            S.FirstArrival = Now;
            S.FirstChunk = static_cast<std::uint64_t>(N);
        }
        S.LastArrival = Now;
        S.Received += static_cast<std::uint64_t>(N);
        // Only the probes read these; a long data run must not pile them up.
        if (!FChecker) S.Recent.insert(S.Recent.end(), P, P + N);
        // Feeding under FLock means that once AttachChecker returns, the previous checker is no
        // longer in use and may be destroyed.
        if (FChecker) FChecker->Feed(P, static_cast<std::size_t>(N));
    });
}

bool TPortWatch::WaitFor(const std::function<bool(const TWatchState&)>& Done,
                         TClock::duration Limit) {
    std::unique_lock Lock(FLock);
    // Done is tested before the first wait and again at the time limit, so a condition already met
    // returns true at once.
    return FChanged.wait_for(Lock, Limit, [&] { return Done(FState); });
}

void TPortWatch::WaitQuiet(TClock::duration Quiet, TClock::duration Limit) {
    const auto Start = TClock::now();
    const auto End = Start + Limit;
    std::unique_lock Lock(FLock);
    for (;;) {
        // Silence before the call does not count. With Quiet 50 ms and Limit 200 ms, bytes at 30
        // and 70 ms end the wait at 120 ms.
        const auto Last = FState.Arrived ? std::max(Start, FState.LastArrival) : Start;
        const auto Until = std::min(End, Last + Quiet);
        const auto Before = FState.Received;
        // Only new bytes restart the quiet period; line changes and errors wake the wait without
        // ending it. A timeout means quiet or the limit, and the caller is not told which.
        if (!FChanged.wait_until(Lock, Until, [&] { return FState.Received != Before; })) return;
        if (TClock::now() >= End) return;
    }
}

TWatchState TPortWatch::Snapshot() {
    std::lock_guard Lock(FLock);
    return FState;
}

void TPortWatch::ResetCounts() {
    std::lock_guard Lock(FLock);
    // Line levels are kept because the handlers record only changes: a line that stays on would
    // otherwise read as off.
    const TModemSignals Lines = FState.Lines;
    FState = TWatchState{};
    FState.Lines = Lines;
}

bool TPortWatch::AwaitLoss(TClock::duration Limit) {
    // Rounded up, so a limit of 0.4 ms waits 1 ms instead of becoming zero. A loss stays reported
    // until AwaitReturn clears it.
    return Application().ProcessMessagesUntil([this] { return FLost; },
                                              std::chrono::ceil<std::chrono::milliseconds>(Limit));
}

void TPortWatch::AwaitReturn() {
    // The hour is only one turn of the loop; the wait itself has no limit.
    while (!FPort.Connected())
        Application().ProcessMessagesUntil([this] { return FPort.Connected(); },
                                           std::chrono::hours(1));
    FLost = false;
}

void TPortWatch::AttachChecker(TDataChecker* Checker) {
    std::lock_guard Lock(FLock);
    FChecker = Checker;
}

} // namespace sarnel::plugtest
