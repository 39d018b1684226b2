// The plug's wiring and line timing: TX to RX, RTS to CTS, DTR to DSR and DCD, RI free.
#include "platform/comm/loop/LoopPlug.h"

#include <algorithm>
#include <utility>

namespace sarnel::win {

LoopDriver::LoopDriver(std::shared_ptr<LoopPlug> plug) : FPlug(std::move(plug)) {}

void LoopDriver::QueuesSet(DWORD in, DWORD out) {
    FPlug->RecordQueues(in, out);
    if (out) FLine.Resize(out);
}

DWORD LoopDriver::Configure(const DCB& dcb) {
    FDcb = dcb;
    const DWORD dtr = dcb.Flags & DCB_fDtrControlMask;
    const DWORD rts = dcb.Flags & DCB_fRtsControlMask;
    FDtr = dtr != DCB_DTR_CONTROL_DISABLE;
    // Handshake keeps RTS up: the plug's receiver never asks the far side to stop.
    FRts = rts == DCB_RTS_CONTROL_ENABLE || rts == DCB_RTS_CONTROL_HANDSHAKE;
    FPlug->RecordDcb(dcb);
    updateLines();
    return 0;
}

DWORD LoopDriver::inputs() const {
    const LoopPlug::Forced forced = FPlug->ForcedLines();
    const LoopWiring wiring = FPlug->Wiring();
    const bool rtsOut =
        FRts || ((FDcb.Flags & DCB_fRtsControlMask) == DCB_RTS_CONTROL_TOGGLE && !FLine.Empty());
    auto line = [&](LoopLine l, LoopSource source) {
        const int i = static_cast<int>(l);
        if (forced.Held[i]) return forced.State[i];
        return source == LoopSource::RTS ? rtsOut : source == LoopSource::DTR ? FDtr : false;
    };
    DWORD status = 0;
    if (line(LoopLine::CTS, wiring.CTS)) status |= MS_CTS_ON;
    if (line(LoopLine::DSR, wiring.DSR)) status |= MS_DSR_ON;
    if (line(LoopLine::RLSD, wiring.RLSD)) status |= MS_RLSD_ON;
    if (line(LoopLine::Ring, wiring.Ring)) status |= MS_RING_ON;
    return status;
}

void LoopDriver::updateLines() {
    const bool toggle = (FDcb.Flags & DCB_fRtsControlMask) == DCB_RTS_CONTROL_TOGGLE;
    FPlug->RecordOutputs(FDtr, FRts || (toggle && !FLine.Empty()));
    const DWORD now = inputs();
    const DWORD changed = now ^ FInputs;
    const DWORD rose = changed & now;
    FInputs = now;
    DWORD events = 0;
    if (changed & MS_CTS_ON) events |= EV_CTS;
    if (changed & MS_DSR_ON) events |= EV_DSR;
    if (changed & MS_RLSD_ON) events |= EV_RLSD;
    if (rose & MS_RING_ON) events |= EV_RING;
    if (events && FSink) FSink->LineEvent(events);
}

void LoopDriver::Ring() {
    if (FSink) FSink->LineEvent(EV_RING);
}

DWORD LoopDriver::ModemStatus(DWORD& status) {
    status = inputs();
    return 0;
}

DWORD LoopDriver::Escape(DWORD function) {
    switch (function) {
    case SETRTS:
    case CLRRTS:
        FRts = function == SETRTS;
        break;
    case SETDTR:
    case CLRDTR:
        FDtr = function == SETDTR;
        break;
    case SETBREAK:
        // Down the TX-RX wire: behind what is still on the (paced) line, or at once.
        if (FLine.Empty())
            deliverBreak();
        else if (!FBreakBehind)
            FBreakBehind = FLine.Size();
        return 0;
    case CLRBREAK:
    case SETXON:
    case SETXOFF:
        return 0;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    updateLines();
    return 0;
}

bool LoopDriver::transmitHeld() const {
    const DWORD in = inputs();
    if ((FDcb.Flags & DCB_fOutxCtsFlow) && !(in & MS_CTS_ON)) return true;
    if ((FDcb.Flags & DCB_fOutxDsrFlow) && !(in & MS_DSR_ON)) return true;
    return false;
}

Clock::duration LoopDriver::frameTime() const {
    // start bit, data bits, parity bit, stop bits (1.5 counted as such)
    double bits = 1.0 + FDcb.ByteSize + (FDcb.Parity != NOPARITY ? 1 : 0) +
                  (FDcb.StopBits == ONESTOPBIT     ? 1.0
                   : FDcb.StopBits == ONE5STOPBITS ? 1.5
                                                   : 2.0);
    const double seconds = bits / std::max<DWORD>(FDcb.BaudRate, 1);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void LoopDriver::deliver(const std::uint8_t* p, std::size_t n) {
    // A cut TX-RX wire loses everything, faults included: they wait for bytes that arrive.
    if (!FPlug->Wiring().TxRx) return;
    // Clean runs in one block, faulty bytes one by one.
    while (n) {
        const std::size_t clean = FPlug->CleanAhead(n);
        if (clean) {
            FSink->Received(p, clean);
            p += clean;
            n -= clean;
            continue;
        }
        deliverFaulty(*p, FPlug->TakeFault());
        ++p;
        --n;
    }
}

void LoopDriver::deliverBreak() {
    if (FSink && FPlug->Wiring().TxRx) FSink->ReceivedFaulty(0, RxFault::Break);
}

void LoopDriver::arrive(const std::uint8_t* p, std::size_t n) {
    if (FBreakBehind && *FBreakBehind <= n) {
        const std::size_t ahead = *FBreakBehind;
        FBreakBehind.reset();
        deliver(p, ahead);
        deliverBreak();
        p += ahead;
        n -= ahead;
    } else if (FBreakBehind) {
        *FBreakBehind -= n;
    }
    deliver(p, n);
}

void LoopDriver::deliverFaulty(std::uint8_t byte, LoopFault fault) {
    const auto inverted = static_cast<std::uint8_t>(~byte);
    switch (fault) {
    case LoopFault::Framing:
        return FSink->ReceivedFaulty(byte, RxFault::Framing);
    case LoopFault::Parity:
        return FSink->ReceivedFaulty(byte, RxFault::Parity);
    case LoopFault::Overrun:
        return FSink->ReceivedFaulty(byte, RxFault::Overrun);
    case LoopFault::Break:
        return FSink->ReceivedFaulty(byte, RxFault::Break);
    case LoopFault::Drop:
        return;
    case LoopFault::Corrupt:
        return FSink->Received(&inverted, 1);
    case LoopFault::Insert: {
        const std::uint8_t both[] = {inverted, byte};
        return FSink->Received(both, 2);
    }
    }
}

DWORD LoopDriver::Transmit(const std::uint8_t* p, std::size_t n, std::size_t& accepted,
                           TimePoint now) {
    accepted = 0;
    if (!FPlug->Plugged()) return ERROR_GEN_FAILURE;
    if (n == 0 || transmitHeld()) return 0;
    if (!FPlug->Pacing()) {
        // An instant line that never overruns the receiver: what does not fit waits.
        accepted = std::min(n, FSink->InputSpace());
        if (accepted) deliver(p, accepted);
        if (accepted == n) FSink->TransmitDrained();
        return 0;
    }
    const bool wasEmpty = FLine.Empty();
    accepted = FLine.Push(p, n);
    if (wasEmpty && accepted) {
        FNextArrival = now + frameTime();
        updateLines(); // RTS toggle goes up
    }
    return 0;
}

DWORD LoopDriver::Pump(DriverSink&, TimePoint now, bool) {
    if (!FPlug->Plugged()) return ERROR_GEN_FAILURE;
    if (FLine.Empty() || now < FNextArrival) return 0;
    if (transmitHeld()) {
        FNextArrival = now + frameTime();
        return 0;
    }
    const auto frame = frameTime();
    const auto due =
        static_cast<std::size_t>((now - FNextArrival) / std::max(frame, Clock::duration(1))) + 1;
    const std::size_t n = std::min(due, FLine.Size());
    FScratch.resize(n);
    FLine.Pop(FScratch.data(), n);
    FNextArrival += frame * static_cast<long>(n);
    arrive(FScratch.data(), n);
    if (FLine.Empty()) {
        updateLines(); // RTS toggle goes down
        FSink->TransmitDrained();
    }
    return 0;
}

void LoopDriver::PacingChanged(TimePoint now) {
    if (FPlug->Pacing() || FLine.Empty()) return;
    // Pacing switched off: what is on the line arrives now.
    FNextArrival = now;
    const std::size_t n = std::min(FLine.Size(), FSink->InputSpace());
    FScratch.resize(n);
    FLine.Pop(FScratch.data(), n);
    arrive(FScratch.data(), n);
    if (FLine.Empty()) {
        updateLines();
        FSink->TransmitDrained();
    }
}

void LoopDriver::Purge(bool tx, bool) {
    if (tx && !FLine.Empty()) {
        FLine.Clear();
        // The bytes ahead of a break are gone; the break was already on its way.
        if (std::exchange(FBreakBehind, std::nullopt)) deliverBreak();
        updateLines();
    }
}

TimePoint LoopDriver::Deadline() {
    // While flow control holds the line, only a line change (which pumps) lets it go on.
    if (FLine.Empty() || transmitHeld()) return TimePoint::max();
    return FNextArrival;
}

void LoopDriver::Close() {
    FLine.Clear();
    FBreakBehind.reset();
    FDtr = FRts = false;
    FPlug->RecordOutputs(false, false);
    FPlug->Closed();
}

} // namespace sarnel::win
