#include "platform/comm/core/Device.h"

#include "platform/comm/core/Errors.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sarnel::win {

namespace {

// Marks an error result in OVERLAPPED::Internal, as NTSTATUS error values carry their high bits.
constexpr ULONG_PTR kErrorMark = 0xC0000000u;

} // namespace

Device::Device(std::unique_ptr<Driver> driver)
    : HandleObject(kKind), FDriver(std::move(driver)), FDcb(DefaultDcb()), FIn(kDefaultQueueSize) {
    FDriver->SetSink(*this);
}

Device::~Device() = default;

DCB Device::DefaultDcb() {
    DCB d{};
    d.DCBlength = sizeof(DCB);
    d.BaudRate = 9600;
    d.Flags = DCB_fBinary | DCB_DTR_CONTROL_ENABLE | DCB_RTS_CONTROL_ENABLE;
    d.XonLim = 2048;
    d.XoffLim = 512;
    d.ByteSize = 8;
    d.Parity = NOPARITY;
    d.StopBits = ONESTOPBIT;
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    return d;
}

DWORD Device::ValidateDcb(const DCB& d) {
    if (d.BaudRate == 0) return ERROR_INVALID_PARAMETER;
    if (d.ByteSize < 5 || d.ByteSize > 8) return ERROR_INVALID_PARAMETER;
    if (d.Parity > SPACEPARITY || d.StopBits > TWOSTOPBITS) return ERROR_INVALID_PARAMETER;
    if (d.ByteSize == 5 && d.StopBits == TWOSTOPBITS) return ERROR_INVALID_PARAMETER;
    if (d.ByteSize > 5 && d.StopBits == ONE5STOPBITS) return ERROR_INVALID_PARAMETER;
    if ((d.Flags & (DCB_fOutX | DCB_fInX)) && d.XonChar == d.XoffChar)
        return ERROR_INVALID_PARAMETER;
    return 0;
}

DWORD Device::Initialize() {
    std::lock_guard lock(FLock);
    return FDriver->Configure(FDcb);
}

void Device::Closing() {
    std::unique_lock lock(FLock);
    awaitQuiet(lock); // the descriptor is not closed under a system call that uses it
    if (FClosed) return;
    FDriver->Intercept("CloseHandle");
    abortAll(FReads, ERROR_OPERATION_ABORTED);
    abortAll(FWrites, ERROR_OPERATION_ABORTED);
    if (FWait) {
        complete(*FWait, ERROR_OPERATION_ABORTED);
        FWait.reset();
    }
    endAnswerWaits();
    FClosed = true;
    FDriver->Close();
    wakeWaiters();
}

// ---- helpers ----

void Device::ReleaseLock() {
    ++FSystemCalls;
    FLock.unlock();
}

void Device::RetakeLock() {
    FLock.lock();
    if (FWakeAfterCalls) wakeWaiters();
    if (--FSystemCalls > 0) return;
    FWakeAfterCalls = false;
    FQuiet.notify_all();
}

void Device::awaitQuiet(std::unique_lock<std::mutex>& lock) {
    FQuiet.wait(lock, [this] { return FSystemCalls == 0; });
}

DWORD Device::enter(std::string_view call) {
    if (FClosed) return ERROR_INVALID_HANDLE;
    if (DWORD e = FDriver->Intercept(call)) return e;
    if (FGone) NoteReason(FGoneReason);
    return FGone;
}

BOOL Device::failStart(const std::shared_ptr<Event>& ev, DWORD error) {
    // An overlapped call resets its event before it starts, so a failed start leaves the
    // event reset: a thread that waits on it anyway blocks instead of spinning.
    if (ev) ev->Reset();
    return Fail(error);
}

void Device::begin(Op& op) {
    // The event is reset only if the operation stays pending (started): one that completes
    // at once ends with its event set either way.
    op.Ov->Internal = OVERLAPPED_PENDING;
    op.Ov->InternalHigh = 0;
}

BOOL Device::started(OVERLAPPED* ov, DWORD* done, Op* pending) {
    if (!pending) {
        if (done) *done = static_cast<DWORD>(ov->InternalHigh);
        if (ov->Internal == 0) return TRUE;
        return Fail(static_cast<DWORD>(ov->Internal & 0xFFFFu));
    }
    if (done) *done = 0;
    pending->Ev->ResetAndAttach(shared_from_this());
    pending->Attached = true;
    announce();
    return Fail(ERROR_IO_PENDING);
}

void Device::complete(Op& op, DWORD error) {
    op.Ov->InternalHigh = op.Done;
    op.Ov->Internal = error ? (kErrorMark | error) : 0;
    if (op.Attached)
        op.Ev->DetachAndSet(this);
    else
        op.Ev->Set();
    ++FCompletions;
}

void Device::abortAll(std::deque<Op>& ops, DWORD error) {
    for (Op& op : ops)
        complete(op, error);
    ops.clear();
}

void Device::vanish(DWORD error) {
    FGone = error;
    // Kept for later calls, and noted again for the failure this thread is about to report.
    FGoneReason = TakeReason(error);
    NoteReason(FGoneReason);
    abortAll(FReads, error);
    abortAll(FWrites, error);
    if (FWait) {
        complete(*FWait, error);
        FWait.reset();
    }
    endAnswerWaits();
    wakeWaiters();
}

void Device::awaitAnswers(std::unique_lock<std::mutex>& lock) {
    if (!FDriver->Awaiting()) return; // a local device has nothing to wait for
    pump(Clock::now());
    if (FGone || !FDriver->Awaiting()) return;
    // An event of this device's own, so that the one wait loop moves the data meanwhile.
    auto ev = std::make_shared<Event>(true, false);
    ev->ResetAndAttach(shared_from_this());
    FAnswerWaits.push_back(ev);
    announce();
    lock.unlock();
    const std::shared_ptr<Event> list[] = {ev};
    WaitForEvents(list, false, INFINITE);
    lock.lock();
}

void Device::endAnswerWaits() {
    for (auto& ev : FAnswerWaits)
        ev->DetachAndSet(this);
    if (!FAnswerWaits.empty()) ++FCompletions;
    FAnswerWaits.clear();
}

void Device::wakeWaiters() {
    Waiter* self = &Waiter::ForThisThread();
    for (WaiterInfo& w : FWaiters)
        if (w.W != self) w.W->Wake();
}

namespace {
constexpr unsigned kWantInput = 1;
constexpr unsigned kWantOutput = 2;
} // namespace

unsigned Device::interest() const {
    if (FGone || FClosed) return 0;
    unsigned bits = 0;
    if (FIn.Space() > 0) bits |= kWantInput;
    if (!FWrites.empty()) bits |= kWantOutput;
    return bits;
}

void Device::announce() {
    if (FWaiters.empty()) return;
    const unsigned bits = interest();
    const TimePoint next = deadline();
    Waiter* self = &Waiter::ForThisThread();
    for (WaiterInfo& w : FWaiters) {
        if (w.W == self || ((bits & ~w.Interest) == 0 && next >= w.Deadline)) continue;
        w.Interest |= bits;
        w.Deadline = std::min(w.Deadline, next);
        w.W->Wake();
    }
}

bool Device::transfersBlocked() const {
    return (FDcb.Flags & DCB_fAbortOnError) && FErrors;
}

void Device::lineError(DWORD errors) {
    FErrors |= errors;
    if (FDcb.Flags & DCB_fAbortOnError) FAbortRequested = true;
}

// ---- moving data ----

void Device::pump(TimePoint now, bool fresh) {
    if (FGone || FClosed) return;
    // Makes room in the input queue first. No read's time is up before the driver has moved
    // what arrived by now: a read that nobody waited on past its end still gets it.
    serviceReads(now, false);
    if (DWORD e = FDriver->Pump(*this, now, fresh)) return vanish(e);
    if (!FAnswerWaits.empty() && !FDriver->Awaiting()) endAnswerWaits();
    serviceWrites(now);
    if (FGone) return;
    serviceReads(now);
    if (FAbortRequested) {
        FAbortRequested = false;
        abortAll(FReads, ERROR_OPERATION_ABORTED);
        abortAll(FWrites, ERROR_OPERATION_ABORTED);
    }
    serviceWait();
    announce();
}

void Device::serviceReads(TimePoint now, bool timed) {
    while (!FReads.empty()) {
        Op& r = FReads.front();
        const std::size_t got = FIn.Pop(r.In + r.Done, r.Want - r.Done);
        if (got) {
            r.Done += static_cast<DWORD>(got);
            r.LastByte = now;
        }
        const bool finished =
            r.Done == r.Want ||
            (timed && (r.Immediate || (r.FirstByte && r.Done > 0) || now >= r.Total ||
                       (r.Interval.count() && r.Done > 0 && now >= r.LastByte + r.Interval)));
        if (!finished) return;
        complete(r, 0);
        FReads.pop_front();
    }
}

void Device::serviceWrites(TimePoint now) {
    while (!FWrites.empty()) {
        Op* w = &FWrites.front();
        while (w->Done < w->Want) {
            const std::uint64_t id = w->Id;
            std::size_t accepted = 0;
            const DWORD e = FDriver->Transmit(w->Out + w->Done, w->Want - w->Done, accepted, now);
            if (e) return vanish(e);
            // The driver may have let go of the lock meanwhile, and another thread may have
            // ended the write (its time ran out, or the device vanished): then what was sent
            // of it no longer counts.
            if (FWrites.empty() || FWrites.front().Id != id) return;
            w = &FWrites.front();
            w->Done += static_cast<DWORD>(accepted);
            if (accepted == 0) break; // the driver takes no more for now
        }
        if (w->Done < w->Want && now < w->Total) return;
        if (w->Done == w->Want && now < w->Total && FDriver->HoldsOutput()) return;
        complete(*w, 0); // a timed-out write succeeds with what was handed over
        FWrites.pop_front();
        if (FWrites.empty() && std::exchange(FDrainedDuringWrite, false) &&
            FDriver->OutQueue() == 0)
            raise(EV_TXEMPTY);
    }
}

void Device::serviceWait() {
    if (!FWait) return;
    const DWORD events = FHistory & FMask;
    if (!events) return;
    FHistory &= ~events;
    *FWait->Mask = events;
    complete(*FWait, 0);
    FWait.reset();
}

TimePoint Device::deadline() const {
    TimePoint next = FDriver->Deadline();
    // Only the first queued transfer of each direction runs its timers.
    if (!FReads.empty()) {
        const Op& r = FReads.front();
        next = std::min(next, r.Total);
        if (r.Interval.count() && r.Done > 0) next = std::min(next, r.LastByte + r.Interval);
    }
    if (!FWrites.empty()) next = std::min(next, FWrites.front().Total);
    return next;
}

void Device::Received(const std::uint8_t* p, std::size_t n) {
    if (n == 0) return;
    const std::size_t before = FIn.Size();
    const auto evtChar = static_cast<std::uint8_t>(FDcb.EvtChar);
    const bool wantFlag = FMask & EV_RXFLAG;
    DWORD events = 0;
    bool overflow = false;
    if (!(FDcb.Flags & DCB_fNull)) {
        const std::size_t pushed = FIn.Push(p, n);
        overflow = pushed < n;
        if (wantFlag && std::memchr(p, evtChar, pushed)) events |= EV_RXFLAG;
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            if (p[i] == 0) continue;
            if (!FIn.Push(p + i, 1)) {
                overflow = true;
                break;
            }
            if (p[i] == evtChar) events |= EV_RXFLAG;
        }
    }
    const std::size_t after = FIn.Size();
    if (after > before) events |= EV_RXCHAR;
    const std::size_t threshold = (FIn.Capacity() * 8 + 9) / 10;
    if (before < threshold && after >= threshold) events |= EV_RX80FULL;
    if (overflow) lineError(CE_RXOVER);
    raise(events);
}

bool Device::noteFault(RxFault fault) {
    switch (fault) {
    case RxFault::None:
        return true;
    case RxFault::Framing:
        lineError(CE_FRAME);
        raise(EV_ERR);
        return true;
    case RxFault::Parity:
        if (!(FDcb.Flags & DCB_fParity)) return true;
        lineError(CE_RXPARITY);
        raise(EV_ERR);
        return true;
    case RxFault::Overrun:
        lineError(CE_OVERRUN);
        raise(EV_ERR);
        return false;
    case RxFault::Break:
        lineError(CE_BREAK);
        raise(EV_BREAK);
        return false;
    }
    return true;
}

void Device::ReceivedFaulty(std::uint8_t byte, RxFault fault) {
    if (!noteFault(fault)) return;
    if (fault == RxFault::Parity && (FDcb.Flags & DCB_fParity) && (FDcb.Flags & DCB_fErrorChar))
        byte = static_cast<std::uint8_t>(FDcb.ErrorChar);
    Received(&byte, 1);
}

void Device::LineFault(RxFault fault) {
    noteFault(fault);
}

void Device::TransmitDrained() {
    if (FWrites.empty())
        raise(EV_TXEMPTY);
    else
        FDrainedDuringWrite = true;
}

// ---- waiting ----

bool Device::Drive(Waiter& waiter, std::vector<WaitSource>& sources, TimePoint& next,
                   unsigned reported) {
    std::lock_guard lock(FLock);
    // A count, not a flag: another thread's Drive may run in the middle of this one's pump.
    const std::uint64_t completions = FCompletions;
    if (reported & (kWaitInput | kWaitError | kWaitHangup)) FDrainedAt = TimePoint::min();
    if (reported && !FClosed) FDriver->WaitResult(reported);
    FDrivenAt = Clock::now();
    pump(FDrivenAt, false);
    auto it = std::find_if(FWaiters.begin(), FWaiters.end(),
                           [&](const WaiterInfo& w) { return w.W == &waiter; });
    if (it == FWaiters.end()) it = FWaiters.insert(FWaiters.end(), {&waiter, 0, TimePoint::max()});
    it->Interest = interest();
    it->Deadline = (FGone || FClosed) ? TimePoint::max() : deadline();
    // The driver leaves out what a system call on another thread is doing right now.
    if (FSystemCalls) FWakeAfterCalls = true;
    if (it->Interest || FWait)
        FDriver->WaitSources(it->Interest & kWantInput, it->Interest & kWantOutput,
                             FWait ? FMask : 0, sources);
    next = std::min(next, it->Deadline);
    return FCompletions != completions;
}

DWORD Device::Lost() {
    std::lock_guard lock(FLock);
    return FGone;
}

void Device::Unregister(Waiter& waiter) {
    std::lock_guard lock(FLock);
    auto it = std::find_if(FWaiters.begin(), FWaiters.end(),
                           [&](const WaiterInfo& w) { return w.W == &waiter; });
    if (it != FWaiters.end()) FWaiters.erase(it);
}

} // namespace sarnel::win
