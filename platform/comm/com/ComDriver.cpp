#include "platform/comm/com/ComDriver.h"

#include "platform/comm/core/Errors.h"

#include <algorithm>
#include <utility>

namespace sarnel::win {

namespace {

constexpr DWORD kLineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING;
constexpr DWORD kFaultEvents = EV_ERR | EV_BREAK;
// A pending read that got nothing ends after this long and is started again; it bounds how
// long a read the system has lost track of could hold the port, at one wake-up an hour.
constexpr std::uint32_t kReadBoundMs = 60 * 60 * 1000;
constexpr std::size_t kSmallRead = 256;
constexpr auto kFirstRetry = std::chrono::milliseconds(10);
constexpr auto kLastRetry = std::chrono::seconds(1);

DWORD systemError(std::uint32_t error) {
    return NoteReason({error, ErrorCause::System, static_cast<int>(error)});
}

com::ComState toState(const DCB& d) {
    com::ComState s;
    s.BaudRate = d.BaudRate;
    s.Binary = d.Flags & DCB_fBinary;
    s.ParityCheck = d.Flags & DCB_fParity;
    s.OutxCtsFlow = d.Flags & DCB_fOutxCtsFlow;
    s.OutxDsrFlow = d.Flags & DCB_fOutxDsrFlow;
    s.DtrControl = static_cast<std::uint8_t>((d.Flags & DCB_fDtrControlMask) >> 4);
    s.DsrSensitivity = d.Flags & DCB_fDsrSensitivity;
    s.TxContinueOnXoff = d.Flags & DCB_fTXContinueOnXoff;
    s.OutX = d.Flags & DCB_fOutX;
    s.InX = d.Flags & DCB_fInX;
    s.ErrorCharOn = d.Flags & DCB_fErrorChar;
    s.Null = d.Flags & DCB_fNull;
    s.RtsControl = static_cast<std::uint8_t>((d.Flags & DCB_fRtsControlMask) >> 12);
    // The device core stops transfers on a line error itself, and its reads must go on
    // collecting what arrives: the device never aborts them.
    s.AbortOnError = false;
    s.XonLim = d.XonLim;
    s.XoffLim = d.XoffLim;
    s.ByteSize = d.ByteSize;
    s.Parity = d.Parity;
    s.StopBits = d.StopBits;
    s.XonChar = d.XonChar;
    s.XoffChar = d.XoffChar;
    s.ErrorChar = d.ErrorChar;
    s.EofChar = d.EofChar;
    s.EvtChar = d.EvtChar;
    return s;
}

void setFlag(DWORD& flags, DWORD bit, bool on) {
    flags = on ? flags | bit : flags & ~bit;
}

} // namespace

std::unique_ptr<ComDriver> ComDriver::Open(const std::string& name, DWORD& error) {
    std::uint32_t e = 0;
    auto port = com::ComPort::Open(name, e);
    if (!port) {
        if (e == ERROR_ACCESS_DENIED || e == ERROR_SHARING_VIOLATION)
            error = NoteReason({ERROR_ACCESS_DENIED, ErrorCause::InUse, static_cast<int>(e)});
        else if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND)
            error = NoteReason({ERROR_FILE_NOT_FOUND, ErrorCause::System, static_cast<int>(e)});
        else if (e == ERROR_INVALID_FUNCTION || e == ERROR_NOT_SUPPORTED)
            error = NoteReason({ERROR_INVALID_FUNCTION, ErrorCause::NotSerial, 0});
        else
            error = systemError(e);
        return nullptr;
    }
    if (std::uint32_t t = port->SetReturnAtOnceTimeouts(kReadBoundMs)) {
        error = systemError(t);
        return nullptr;
    }
    return std::unique_ptr<ComDriver>(new ComDriver(std::move(port)));
}

ComDriver::~ComDriver() = default;

DWORD ComDriver::failed(std::uint32_t error, bool onRead) {
    if (com::DeviceGoneError(error, onRead))
        return NoteReason({ERROR_GEN_FAILURE, ErrorCause::Disconnected, static_cast<int>(error)});
    return systemError(error);
}

bool ComDriver::endedWithItsThread(std::uint32_t error, com::OpKind kind) {
    // Whichever thread drives the device starts its reads, writes and waits, and the system
    // ends those of a thread when the thread ends: the device is still there then.
    if (error != ERROR_OPERATION_ABORTED || !FPort->Answers()) return false;
    FPort->KeepEnded(kind);
    return true;
}

DWORD ComDriver::Configure(const DCB& dcb) {
    if (std::uint32_t e = FPort->SetState(toState(dcb))) return systemError(e);
    return 0;
}

DWORD ComDriver::ReadBack(DCB& dcb) {
    com::ComState s;
    if (std::uint32_t e = FPort->GetState(s)) return systemError(e);
    // What the device took of what was applied; the core's own parts (NUL stripping, the
    // event character, abort on error) stay as they were applied.
    dcb.BaudRate = s.BaudRate;
    dcb.ByteSize = s.ByteSize;
    dcb.Parity = s.Parity;
    dcb.StopBits = s.StopBits;
    setFlag(dcb.Flags, DCB_fParity, s.ParityCheck);
    setFlag(dcb.Flags, DCB_fOutxCtsFlow, s.OutxCtsFlow);
    setFlag(dcb.Flags, DCB_fOutxDsrFlow, s.OutxDsrFlow);
    setFlag(dcb.Flags, DCB_fDsrSensitivity, s.DsrSensitivity);
    setFlag(dcb.Flags, DCB_fTXContinueOnXoff, s.TxContinueOnXoff);
    setFlag(dcb.Flags, DCB_fOutX, s.OutX);
    setFlag(dcb.Flags, DCB_fInX, s.InX);
    dcb.Flags =
        (dcb.Flags & ~DCB_fDtrControlMask) | ((DWORD{s.DtrControl} << 4) & DCB_fDtrControlMask);
    dcb.Flags =
        (dcb.Flags & ~DCB_fRtsControlMask) | ((DWORD{s.RtsControl} << 12) & DCB_fRtsControlMask);
    dcb.XonLim = s.XonLim;
    dcb.XoffLim = s.XoffLim;
    dcb.XonChar = s.XonChar;
    dcb.XoffChar = s.XoffChar;
    return 0;
}

DWORD ComDriver::ModemStatus(DWORD& status) {
    std::uint32_t s = 0;
    status = 0;
    // A port without modem lines (Wine's on a pty) reads every line off, as a pty does here.
    if (std::uint32_t e = FPort->ModemStatus(s))
        return e == ERROR_NOT_SUPPORTED ? 0 : systemError(e);
    status = s & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
    return 0;
}

DWORD ComDriver::Escape(DWORD function) {
    switch (function) {
    case SETXOFF:
    case SETXON:
    case SETRTS:
    case CLRRTS:
    case SETDTR:
    case CLRDTR:
    case SETBREAK:
    case CLRBREAK:
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    if (std::uint32_t e = FPort->Escape(function)) {
        // On a port without modem lines the line functions change nothing, and succeed.
        const bool line =
            function == SETRTS || function == CLRRTS || function == SETDTR || function == CLRDTR;
        return line && e == ERROR_NOT_SUPPORTED ? 0 : systemError(e);
    }
    return 0;
}

DWORD ComDriver::Transmit(const std::uint8_t* p, std::size_t n, std::size_t& accepted, TimePoint) {
    accepted = 0;
    if (n == 0) return 0;
    if (FPort->WriteState() == com::OpState::Pending) {
        // Looked at only when the wait said it ended: the device offers the rest again then.
        if (!FWriteSignalled) return 0;
        if (DWORD e = pumpWrite(*FSink, true)) return e;
        if (FPort->WriteState() == com::OpState::Pending) return 0;
    }
    com::OpState state{};
    if (std::uint32_t e = FPort->StartWrite(p, n, state)) return failed(e, false);
    // Handed to the system, which sends it as a UART's queue would: the write has no timeout
    // of its own, so it ends when all of it went.
    accepted = std::min(n, FPort->WriteBufferSize());
    return state == com::OpState::Done ? pumpWrite(*FSink, false) : 0;
}

DWORD ComDriver::Pump(DriverSink& sink, TimePoint now, bool fresh) {
    if (DWORD e = pumpEvents(sink, fresh || FEventSignalled, now)) return e;
    if (DWORD e = pumpWrite(sink, fresh || FWriteSignalled)) return e;
    return pumpRead(sink, fresh || FReadSignalled, now);
}

DWORD ComDriver::pumpRead(DriverSink& sink, bool look, TimePoint now) {
    if (look) FReadSignalled = false;
    if (FReadError) return failed(std::exchange(FReadError, 0), true);
    // Each round either delivers bytes, which the input queue's room bounds, or ends.
    for (;;) {
        com::OpState state = FPort->ReadState();
        if (state == com::OpState::Pending) {
            if (!look) return 0;
            if (std::uint32_t e = FPort->CheckRead(state)) {
                if (!endedWithItsThread(e, com::OpKind::Read)) return failed(e, true);
                state = com::OpState::Done;
            }
            if (state == com::OpState::Pending) return 0;
        }
        if (state == com::OpState::Done) {
            const std::size_t got = FPort->ReadCount();
            if (got > 0 && sink.InputSpace() == 0) return 0; // delivered once there is room
            // A queue made smaller (SetupComm) than the read was sized for keeps what
            // arrived, as bytes already queued are kept: the core reports the overflow.
            sink.Received(FPort->ReadData(), got);
            FPort->ReadTaken();
            if (got > 0) {
                if (DWORD e = collectErrors(sink)) return e;
                if (got < kSmallRead) sink.InputDrained();
            }
            look = true;
        }
        if (DWORD e = startRead(sink, now)) return e;
        if (FPort->ReadState() != com::OpState::Done) return 0;
    }
}

DWORD ComDriver::startRead(DriverSink& sink, TimePoint now) {
    const std::size_t space = sink.InputSpace();
    if (space == 0 || now < FReadRetry) return 0;
    com::OpState state{};
    if (std::uint32_t e = FPort->StartRead(space, state)) return failed(e, true);
    if (state == com::OpState::Pending) {
        FReadBackoff = {};
        sink.InputDrained();
    } else if (FPort->ReadCount() == 0) {
        // Nothing there, and the system did not wait for it as its timeouts say: looked at
        // again after a pause rather than at once.
        FPort->ReadTaken();
        FReadBackoff = std::clamp<Clock::duration>(FReadBackoff * 2, kFirstRetry, kLastRetry);
        FReadRetry = now + FReadBackoff;
    }
    return 0;
}

DWORD ComDriver::pumpWrite(DriverSink& sink, bool look) {
    if (look) FWriteSignalled = false;
    com::OpState state = FPort->WriteState();
    if (state == com::OpState::Pending) {
        if (!look) return 0;
        if (std::uint32_t e = FPort->CheckWrite(state)) {
            if (e == ERROR_OPERATION_ABORTED && FWriteAborted) {
                FWriteAborted = false;
                return 0;
            }
            if (!endedWithItsThread(e, com::OpKind::Write)) return failed(e, false);
            state = com::OpState::Done;
        }
        if (state == com::OpState::Pending) return 0;
    }
    if (state == com::OpState::Done) {
        // What the core handed over goes out whole, also after a write that ended early.
        if (std::uint32_t e = FPort->ResumeWrite(state)) return failed(e, false);
        if (state == com::OpState::Pending) return 0;
        FPort->WriteTaken();
        FWriteAborted = false;
        sink.TransmitDrained();
    }
    return 0;
}

DWORD ComDriver::pumpEvents(DriverSink& sink, bool look, TimePoint now) {
    if (look) FEventSignalled = false;
    com::OpState state = FPort->EventWaitState();
    if (state == com::OpState::Pending) {
        if (!look) return 0;
        if (std::uint32_t e = FPort->CheckEventWait(state)) {
            if (!endedWithItsThread(e, com::OpKind::EventWait)) return failed(e, false);
            FMaskChanged = true; // started again at once, as after a change of mask
            state = com::OpState::Done;
        }
        if (state == com::OpState::Pending) return 0;
    }
    if (state != com::OpState::Done) return 0;
    const DWORD events = FPort->Events();
    FPort->EventsTaken();
    if (events & kLineEvents) sink.LineEvent(events & kLineEvents);
    if (events & kFaultEvents)
        if (DWORD e = collectErrors(sink)) return e;
    const bool maskChanged = std::exchange(FMaskChanged, false);
    if (events != 0) {
        FEventBackoff = {};
        FEventRetry = TimePoint::min();
    } else if (!maskChanged) {
        backOffEvents(now);
    }
    return 0;
}

void ComDriver::backOffEvents(TimePoint now) {
    FEventBackoff = std::clamp<Clock::duration>(FEventBackoff * 2, kFirstRetry, kLastRetry);
    FEventRetry = now + FEventBackoff;
}

DWORD ComDriver::collectErrors(DriverSink& sink) {
    std::uint32_t errors = 0;
    if (std::uint32_t e = FPort->TakeErrors(errors)) return failed(e, false);
    if (errors & CE_BREAK) sink.LineFault(RxFault::Break);
    if (errors & CE_FRAME) sink.LineFault(RxFault::Framing);
    if (errors & CE_RXPARITY) sink.LineFault(RxFault::Parity);
    // The device's own input buffer overflowing loses bytes as a UART's overrun does.
    if (errors & (CE_OVERRUN | CE_RXOVER)) sink.LineFault(RxFault::Overrun);
    return 0;
}

void ComDriver::WaitResult(unsigned reported) {
    // The read and the event wait are both input sources: each is looked at.
    if (reported & kWaitInput) FReadSignalled = FEventSignalled = true;
    if (reported & kWaitOutput) FWriteSignalled = true;
}

std::size_t ComDriver::OutQueue() {
    return FPort ? FPort->WritePending() : 0;
}

void ComDriver::Purge(bool tx, bool rx) {
    std::uint32_t flags = 0;
    if (tx) {
        flags |= PURGE_TXCLEAR;
        if (FPort->WriteState() == com::OpState::Pending) {
            flags |= PURGE_TXABORT;
            FWriteAborted = true;
        }
    }
    if (rx) {
        flags |= PURGE_RXCLEAR;
        // What a read already took in belongs to the time before the purge.
        com::OpState state{};
        if (FPort->CheckRead(state) == 0 && state == com::OpState::Done) FPort->ReadTaken();
    }
    FPort->Purge(flags);
}

TimePoint ComDriver::Deadline() {
    if (!FPort) return TimePoint::max(); // closed
    if (FReadError) return TimePoint::min();
    TimePoint next = TimePoint::max();
    const TimePoint now = Clock::now();
    if (FPort->ReadState() == com::OpState::Idle && FReadRetry > now) next = FReadRetry;
    if (FPort->EventWaitState() == com::OpState::Idle && FEventRetry > now)
        next = std::min(next, FEventRetry);
    return next;
}

void ComDriver::WaitSources(bool wantInput, bool wantOutput, DWORD waitMask,
                            std::vector<WaitSource>& sources) {
    const TimePoint now = Clock::now();
    if (wantInput && FPort->ReadState() == com::OpState::Idle && !FReadError) {
        // A purge took what a read held: the next read starts here. One that ends at once
        // leaves its event set, so the wait returns to deliver it.
        if (DWORD e = startRead(*FSink, now)) FReadError = e;
    }
    if (wantInput && FPort->ReadState() != com::OpState::Idle)
        sources.push_back({FPort->ReadEvent(), kWaitInput});
    if (wantOutput && FPort->WriteState() == com::OpState::Pending)
        sources.push_back({FPort->WriteEvent(), kWaitOutput});
    const DWORD mask = waitMask & (kLineEvents | kFaultEvents);
    if (!mask) return;
    com::OpState state = FPort->EventWaitState();
    if (state == com::OpState::Pending && FPort->EventMask() != mask) {
        // A new mask ends the wait with no event; the next one waits with the new mask.
        if (FPort->ChangeEventMask(mask) == 0) FMaskChanged = true;
    } else if (state == com::OpState::Idle && now >= FEventRetry) {
        // A system that refuses the wait is asked again after a pause, as one whose wait
        // ends with no event.
        if (FPort->StartEventWait(mask, state) != 0) backOffEvents(now);
    }
    if (FPort->EventWaitState() != com::OpState::Idle)
        sources.push_back({FPort->EventWaitEvent(), kWaitInput});
}

void ComDriver::Close() {
    FPort.reset();
}

void ComDriver::Properties(COMMPROP& prop) {
    Driver::Properties(prop);
    com::ComProperties p;
    if (FPort->Properties(p) != 0) return;
    prop.dwMaxBaud = p.MaxBaud;
    prop.dwProvSubType = p.ProvSubType;
    prop.dwProvCapabilities = p.ProvCapabilities;
    prop.dwSettableParams = p.SettableParams;
    prop.dwSettableBaud = p.SettableBaud;
    prop.wSettableData = p.SettableData;
    prop.wSettableStopParity = p.SettableStopParity;
}

} // namespace sarnel::win
