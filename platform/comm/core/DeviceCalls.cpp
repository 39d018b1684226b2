// The serial calls of the device core, one member per call.
#include "platform/comm/core/Device.h"
#include "platform/comm/core/Errors.h"

namespace sarnel::win {

BOOL Device::SetupComm(DWORD in, DWORD out) {
    std::unique_lock lock(FLock);
    awaitQuiet(lock); // a read in flight was sized for the present input queue
    if (DWORD e = enter("SetupComm")) return Fail(e);
    if (in > kMaxQueueSize || out > kMaxQueueSize) return Fail(ERROR_INVALID_PARAMETER);
    // 0 keeps the current size, as a driver treats the sizes as a recommendation.
    if (in) FIn.Resize(in);
    if (out) FOutSize = out;
    FDriver->QueuesSet(in, out);
    pump(Clock::now(), false);
    return TRUE;
}

BOOL Device::SetCommState(const DCB& dcb) {
    std::lock_guard lock(FLock);
    if (DWORD e = enter("SetCommState")) return Fail(e);
    if (DWORD e = ValidateDcb(dcb)) return Fail(e);
    if (DWORD e = FDriver->Configure(dcb)) return Fail(e);
    FDcb = dcb;
    FDcb.DCBlength = sizeof(DCB);
    pump(Clock::now(), false); // new DTR/RTS may change lines that a pending wait watches
    return TRUE;
}

BOOL Device::GetCommState(DCB& dcb) {
    std::unique_lock lock(FLock);
    if (DWORD e = enter("GetCommState")) return Fail(e);
    awaitAnswers(lock);
    if (FClosed || FGone) return Fail(FClosed ? ERROR_INVALID_HANDLE : FGone);
    DCB now = FDcb;
    if (DWORD e = FDriver->ReadBack(now)) return Fail(e);
    dcb = now;
    return TRUE;
}

BOOL Device::GetCommProperties(COMMPROP& prop) {
    std::unique_lock lock(FLock);
    if (DWORD e = enter("GetCommProperties")) return Fail(e);
    awaitAnswers(lock);
    if (FClosed || FGone) return Fail(FClosed ? ERROR_INVALID_HANDLE : FGone);
    prop = COMMPROP{};
    prop.wPacketLength = sizeof(COMMPROP);
    prop.wPacketVersion = 2;
    prop.dwServiceMask = SP_SERIALCOMM;
    prop.dwMaxTxQueue = kMaxQueueSize;
    prop.dwMaxRxQueue = kMaxQueueSize;
    prop.dwCurrentTxQueue = FOutSize;
    prop.dwCurrentRxQueue = static_cast<DWORD>(FIn.Capacity());
    FDriver->Properties(prop);
    return TRUE;
}

BOOL Device::SetCommTimeouts(const COMMTIMEOUTS& timeouts) {
    std::lock_guard lock(FLock);
    if (DWORD e = enter("SetCommTimeouts")) return Fail(e);
    FTimeouts = timeouts;
    FDriver->TimeoutsSet(timeouts);
    return TRUE;
}

BOOL Device::GetCommTimeouts(COMMTIMEOUTS& timeouts) {
    std::lock_guard lock(FLock);
    if (DWORD e = enter("GetCommTimeouts")) return Fail(e);
    timeouts = FTimeouts;
    return TRUE;
}

BOOL Device::SetCommMask(DWORD mask) {
    std::lock_guard lock(FLock);
    if (DWORD e = enter("SetCommMask")) return Fail(e);
    FMask = mask;
    FHistory &= mask;
    FDriver->MaskSet(mask);
    if (FWait) {
        *FWait->Mask = 0;
        complete(*FWait, 0);
        FWait.reset();
    }
    announce();
    return TRUE;
}

BOOL Device::GetCommMask(DWORD& mask) {
    std::lock_guard lock(FLock);
    if (DWORD e = enter("GetCommMask")) return Fail(e);
    mask = FMask;
    return TRUE;
}

BOOL Device::WaitCommEvent(DWORD* mask, OVERLAPPED* ov, std::shared_ptr<Event> ev) {
    std::lock_guard lock(FLock);
    if (DWORD e = enter("WaitCommEvent")) return failStart(ev, e);
    if (!mask) return failStart(ev, ERROR_INVALID_PARAMETER);
    // Input not read here: bytes still in the kernel are found by the wait of whoever waits.
    pump(Clock::now(), false);
    // Looked at after the pump, which may have let other threads run.
    if (FGone) return failStart(ev, FGone);
    if (FWait) return failStart(ev, ERROR_INVALID_PARAMETER);
    // Assigned, not emplaced: Clang judges Op not default-constructible while Device is
    // still being declared, and keeps that answer.
    FWait = Op{};
    FWait->Ov = ov;
    FWait->Ev = std::move(ev);
    FWait->Mask = mask;
    begin(*FWait);
    serviceWait();
    return started(ov, nullptr, FWait ? &*FWait : nullptr);
}

void Device::setReadLimits(Op& op, TimePoint now) const {
    const COMMTIMEOUTS& t = FTimeouts;
    op.LastByte = now;
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == 0 &&
        t.ReadTotalTimeoutConstant == 0) {
        op.Immediate = true;
        return;
    }
    if (t.ReadIntervalTimeout == MAXDWORD && t.ReadTotalTimeoutMultiplier == MAXDWORD &&
        t.ReadTotalTimeoutConstant > 0 && t.ReadTotalTimeoutConstant < MAXDWORD) {
        op.FirstByte = true;
        op.Total = now + std::chrono::milliseconds(t.ReadTotalTimeoutConstant);
        return;
    }
    const std::uint64_t total =
        std::uint64_t{t.ReadTotalTimeoutMultiplier} * op.Want + t.ReadTotalTimeoutConstant;
    if (total)
        op.Total = total > (1ull << 40) ? TimePoint::max() : now + std::chrono::milliseconds(total);
    if (t.ReadIntervalTimeout != 0 && t.ReadIntervalTimeout != MAXDWORD)
        op.Interval = std::chrono::milliseconds(t.ReadIntervalTimeout);
}

BOOL Device::ReadFile(void* buffer, DWORD count, DWORD* done, OVERLAPPED* ov,
                      std::shared_ptr<Event> ev) {
    std::lock_guard lock(FLock);
    if (DWORD e = enter("ReadFile")) return failStart(ev, e);
    if (!buffer && count) return failStart(ev, ERROR_INVALID_PARAMETER);
    if (transfersBlocked()) return failStart(ev, ERROR_OPERATION_ABORTED);
    const TimePoint now = Clock::now();
    pump(now, FReads.size() > 0 || FIn.Size() < count); // no system call when the queue suffices
    if (FGone) return failStart(ev, FGone);
    Op op;
    op.Ov = ov;
    op.Ev = std::move(ev);
    op.In = static_cast<std::uint8_t*>(buffer);
    op.Want = count;
    setReadLimits(op, now);
    begin(op);
    FReads.push_back(std::move(op));
    serviceReads(now);
    const bool pending = !FReads.empty() && FReads.back().Ov == ov;
    return started(ov, done, pending ? &FReads.back() : nullptr);
}

BOOL Device::WriteFile(const void* buffer, DWORD count, DWORD* done, OVERLAPPED* ov,
                       std::shared_ptr<Event> ev) {
    std::lock_guard lock(FLock);
    if (DWORD e = enter("WriteFile")) return failStart(ev, e);
    if (!buffer && count) return failStart(ev, ERROR_INVALID_PARAMETER);
    if (transfersBlocked()) return failStart(ev, ERROR_OPERATION_ABORTED);
    const TimePoint now = Clock::now();
    Op op;
    op.Id = ++FLastWriteId;
    op.Ov = ov;
    op.Ev = std::move(ev);
    op.Out = static_cast<const std::uint8_t*>(buffer);
    op.Want = count;
    const std::uint64_t total = std::uint64_t{FTimeouts.WriteTotalTimeoutMultiplier} * count +
                                FTimeouts.WriteTotalTimeoutConstant;
    if (total)
        op.Total = total > (1ull << 40) ? TimePoint::max() : now + std::chrono::milliseconds(total);
    begin(op);
    FWrites.push_back(std::move(op));
    pump(now, false);
    const bool pending = !FWrites.empty() && FWrites.back().Ov == ov;
    return started(ov, done, pending ? &FWrites.back() : nullptr);
}

BOOL Device::GetOverlappedResult(OVERLAPPED* ov, DWORD* done, bool wait, bool counted) {
    std::unique_lock lock(FLock);
    if (counted)
        if (DWORD e = FDriver->Intercept("GetOverlappedResult")) return Fail(e);
    if (!ov) return Fail(ERROR_INVALID_PARAMETER);
    bool pumped = false;
    for (;;) {
        if (ov->Internal != OVERLAPPED_PENDING) {
            if (done) *done = static_cast<DWORD>(ov->InternalHigh);
            if (ov->Internal == 0) return TRUE;
            const auto error = static_cast<DWORD>(ov->Internal & 0xFFFFu);
            if (FGone && error == FGone) NoteReason(FGoneReason);
            return Fail(error);
        }
        if (!pumped) { // a deadline may have passed with nobody waiting
            pumped = true;
            pump(Clock::now());
            continue;
        }
        std::shared_ptr<Event> ev;
        for (auto* q : {&FReads, &FWrites})
            for (Op& op : *q)
                if (op.Ov == ov) ev = op.Ev;
        if (FWait && FWait->Ov == ov) ev = FWait->Ev;
        if (!ev) return Fail(ERROR_INVALID_PARAMETER); // not an operation of this device
        if (!wait) return Fail(ERROR_IO_INCOMPLETE);
        lock.unlock();
        const std::shared_ptr<Event> list[] = {ev};
        WaitForEvents(list, false, INFINITE);
        lock.lock();
    }
}

BOOL Device::PurgeComm(DWORD flags) {
    std::unique_lock lock(FLock);
    // What a system call in flight moves belongs to the time before the purge.
    awaitQuiet(lock);
    if (DWORD e = enter("PurgeComm")) return Fail(e);
    if (flags & ~(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return Fail(ERROR_INVALID_PARAMETER);
    if (flags & PURGE_TXABORT) abortAll(FWrites, ERROR_OPERATION_ABORTED);
    if (flags & PURGE_RXABORT) abortAll(FReads, ERROR_OPERATION_ABORTED);
    if (flags & PURGE_RXCLEAR) FIn.Clear();
    if (flags & (PURGE_TXCLEAR | PURGE_RXCLEAR))
        FDriver->Purge(flags & PURGE_TXCLEAR, flags & PURGE_RXCLEAR);
    return TRUE;
}

BOOL Device::ClearCommError(DWORD* errors, COMSTAT* stat) {
    std::lock_guard lock(FLock);
    if (DWORD e = enter("ClearCommError")) return Fail(e);
    // Without a thread waiting on the device, nobody else takes in what arrives: the count
    // looks at the device, so that a caller who only asks (never waits) sees the input grow,
    // queued bytes or not. A waiting thread watches the device and moves its input as it comes;
    // then only an empty queue looks, and a look that found nothing less than kInputLatency
    // ago (InputDrained) stands too, unless a wait has reported input since: what the kernel
    // took in meanwhile counts as still on its way, as bytes in a UART's receive FIFO do until
    // its timeout. So the count after a read that emptied the queue of a short message costs
    // no system call while the event thread waits. A thread that has just ended its wait
    // (the event thread asking for the count of what woke it) counts as waiting for as long.
    const TimePoint now = Clock::now();
    const bool watched = !FWaiters.empty() || now < FDrivenAt + kInputLatency;
    pump(now, !watched || (FIn.Empty() && now >= FDrainedAt + kInputLatency));
    if (errors) *errors = FErrors;
    FErrors = 0;
    if (stat) {
        std::size_t out = FDriver->OutQueue();
        for (const Op& w : FWrites)
            out += w.Want - w.Done;
        stat->Flags = 0;
        stat->cbInQue = static_cast<DWORD>(FIn.Size());
        stat->cbOutQue = static_cast<DWORD>(out);
    }
    return TRUE;
}

BOOL Device::GetCommModemStatus(DWORD* status) {
    std::lock_guard lock(FLock);
    if (DWORD e = enter("GetCommModemStatus")) return Fail(e);
    if (!status) return Fail(ERROR_INVALID_PARAMETER);
    if (DWORD e = FDriver->ModemStatus(*status)) return Fail(e);
    return TRUE;
}

BOOL Device::EscapeCommFunction(DWORD function) {
    std::lock_guard lock(FLock);
    if (DWORD e = enter("EscapeCommFunction")) return Fail(e);
    if (DWORD e = FDriver->Escape(function)) return Fail(e);
    pump(Clock::now(), false);
    return TRUE;
}

BOOL Device::TransmitCommChar(char c) {
    std::unique_lock lock(FLock);
    awaitQuiet(lock); // a write in flight would refuse the byte
    if (DWORD e = enter("TransmitCommChar")) return Fail(e);
    const auto byte = static_cast<std::uint8_t>(c);
    std::size_t accepted = 0;
    if (DWORD e = FDriver->Transmit(&byte, 1, accepted, Clock::now())) return Fail(e);
    if (!accepted) return Fail(ERROR_BUSY);
    pump(Clock::now(), false);
    return TRUE;
}

} // namespace sarnel::win
