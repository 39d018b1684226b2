#include "platform/comm/net/NetDriver.h"

#include "platform/comm/core/Errors.h"
#include "platform/comm/net/NetConnect.h"

#include <algorithm>
#include <utility>

namespace sarnel::win {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024; // also all a port holds beyond its input queue
constexpr std::size_t kOutCap = 128 * 1024;   // encoded output queued before the socket
constexpr std::size_t kSmallRead = 256;
constexpr auto kTxFirstLook = std::chrono::microseconds(200);
constexpr auto kTxLongestLook = std::chrono::milliseconds(200);

// NOTIFY-LINESTATE and NOTIFY-MODEMSTATE bits.
enum : std::uint8_t {
    lsBreak = 16,
    lsFraming = 8,
    lsParity = 4,
    lsOverrun = 2,
    msDeltaCts = 1,
    msDeltaDsr = 2,
    msRingEnd = 4,
    msDeltaDcd = 8,
};

} // namespace

DWORD NetDriver::ended(const ErrorReason& reason) {
    if (!FEnd) FEnd = reason;
    return NoteReason(*FEnd);
}

// A socket call failed: the connection ended. One the system gave up on (keepalive found
// nobody there, or what was sent went unacknowledged to the retransmission limit) timed out:
// the far end stopped answering.
DWORD NetDriver::socketFailure(const SocketError& error) {
    if (error.TimedOut) return ended({ERROR_SEM_TIMEOUT, ErrorCause::NoAnswer, error.Code});
    switch (error.Words) {
    case SocketWords::Errno:
        return ended({error.Win32, ErrorCause::Errno, error.Code});
    case SocketWords::System:
        return ended({error.Win32, ErrorCause::System, error.Code});
    case SocketWords::None:
        break;
    }
    return ended({error.Win32, ErrorCause::None, 0});
}

std::unique_ptr<NetDriver> NetDriver::Open(const RemoteAddress& address, DWORD& error) {
    // A build without a Telnet library offers raw ports only; nothing is connected for the
    // other kind.
    if (address.Protocol == RemoteProtocol::Rfc2217 && !TelnetCodec::Available()) {
        error = ERROR_NOT_SUPPORTED;
        return nullptr;
    }
    NetSocket socket = ConnectRemote(address.Host, address.Port, error);
    if (!socket.Valid()) return nullptr;
    std::unique_ptr<NetDriver> d(new NetDriver());
    d->FSocket = std::move(socket);
    d->FProtocol = address.Protocol;
    d->FRead.resize(kReadChunk);
    if (d->FProtocol == RemoteProtocol::Rfc2217) {
        d->FDecoded.reserve(kReadChunk); // data out of a read is never more than its bytes
        d->FCodec = std::make_unique<TelnetCodec>();
        d->FCodec->Start();
        if (DWORD e = d->flush(false, Clock::now())) {
            error = e;
            return nullptr;
        }
    }
    return d;
}

NetDriver::~NetDriver() = default;

bool NetDriver::speaksComPort() const {
    return FCodec && FCodec->ComPort() != TelnetCodec::Option::Refused;
}

std::vector<std::uint8_t>& NetDriver::output() {
    return FCodec ? FCodec->Output() : FRawOut;
}

void NetDriver::expire(TimePoint now) {
    FSettings.Expire(now, !speaksComPort());
}

bool NetDriver::Awaiting() {
    expire(Clock::now());
    return FSettings.Awaiting();
}

void NetDriver::answered(const ComPortMessage& m, DriverSink& sink) {
    if (FSettings.Answer(m)) return;
    switch (m.Command) {
    case cpNotifyLineState:
        if (m.Value & lsOverrun) sink.LineFault(RxFault::Overrun);
        if (m.Value & lsParity) sink.LineFault(RxFault::Parity);
        if (m.Value & lsFraming) sink.LineFault(RxFault::Framing);
        if (m.Value & lsBreak) sink.LineFault(RxFault::Break);
        return;
    case cpNotifyModemState: {
        // The state bits are the MS_* values; a delta bit or a changed state is an event.
        const DWORD lines = m.Value & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
        const DWORD changed = lines ^ FLines;
        DWORD events = 0;
        if ((m.Value & msDeltaCts) || (changed & MS_CTS_ON)) events |= EV_CTS;
        if ((m.Value & msDeltaDsr) || (changed & MS_DSR_ON)) events |= EV_DSR;
        if ((m.Value & msDeltaDcd) || (changed & MS_RLSD_ON)) events |= EV_RLSD;
        if ((m.Value & msRingEnd) || (changed & lines & MS_RING_ON)) events |= EV_RING;
        FLines = lines;
        if (events) sink.LineEvent(events);
        return;
    }
    case cpFlowControlSuspend:
        FSuspended = true;
        return;
    case cpFlowControlResume:
        FSuspended = false;
        return;
    default: // signature, purge and mask acknowledgements
        return;
    }
}

void NetDriver::MaskSet(DWORD mask) {
    if (!speaksComPort()) return;
    std::uint32_t modem = 0;
    if (mask & EV_CTS) modem |= MS_CTS_ON | msDeltaCts;
    if (mask & EV_DSR) modem |= MS_DSR_ON | msDeltaDsr;
    if (mask & EV_RLSD) modem |= MS_RLSD_ON | msDeltaDcd;
    if (mask & EV_RING) modem |= MS_RING_ON | msRingEnd;
    std::uint32_t line = 0;
    if (mask & EV_BREAK) line |= lsBreak;
    if (mask & EV_ERR) line |= lsFraming | lsParity | lsOverrun;
    if (modem != FModemMask) FCodec->SendCommand(cpSetModemStateMask, modem);
    if (line != FLineMask) FCodec->SendCommand(cpSetLineStateMask, line);
    FModemMask = modem;
    FLineMask = line;
    flush(false, Clock::now());
}

DWORD NetDriver::Configure(const DCB& dcb) {
    // The first DCB is the device core's default, applied right after the open: no wish of the
    // program's. Nothing goes to the far device before the program's own settings, so that a
    // control line configured off never moves (many boards reset when DTR or RTS does).
    if (!std::exchange(FConfigured, true)) return 0;
    if (!FCodec) return 0; // raw data: the line settings are the server's alone
    const TimePoint now = Clock::now();
    FSettings.Configure(dcb, *FCodec, speaksComPort(), now);
    return flush(false, now);
}

DWORD NetDriver::ModemStatus(DWORD& status) {
    status = speaksComPort() ? FLines : 0;
    return 0;
}

DWORD NetDriver::Escape(DWORD function) {
    switch (function) {
    case SETXOFF:
    case SETXON:
        FXoff = function == SETXOFF;
        return 0;
    case SETDTR:
    case CLRDTR:
    case SETRTS:
    case CLRRTS:
    case SETBREAK:
    case CLRBREAK: {
        const TimePoint now = Clock::now();
        if (FCodec) FSettings.Escape(function, *FCodec, speaksComPort(), now);
        return flush(false, now);
    }
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

DWORD NetDriver::Transmit(const std::uint8_t* p, std::size_t n, std::size_t& accepted,
                          TimePoint now) {
    accepted = 0;
    // A write in flight on another thread goes first: the bytes it was given are not yet
    // counted, and the device offers the rest again.
    if (n == 0 || FSuspended || FXoff || FWriting) return 0;
    std::vector<std::uint8_t>& out = output();
    if (out.size() >= kOutCap / 2) {
        if (DWORD e = flush(true, now)) return e;
        if (output().size() >= kOutCap / 2) return 0;
    }
    // Half the room: doubled IACs may take twice the space.
    const std::size_t chunk = std::min(n, (kOutCap - output().size()) / 2);
    if (FCodec)
        FCodec->SendData(p, chunk);
    else
        FRawOut.insert(FRawOut.end(), p, p + chunk);
    accepted = chunk;
    return flush(true, now);
}

DWORD NetDriver::flush(bool unlocked, TimePoint now) {
    if (FCodec && FCodec->Faulted()) return ERROR_BAD_NET_RESP; // the far end broke the protocol
    bool wrote = false;
    while (!FWriting && !FOutFull) {
        if (FSending.empty()) {
            if (output().empty()) break;
            FSending.swap(output());
            FSent = 0;
        }
        const std::size_t left = FSending.size() - FSent;
        std::size_t w = 0;
        SocketError error;
        SocketStatus status;
        if (unlocked) {
            FWriting = true;
            FSink->ReleaseLock();
            status = FSocket.Send(FSending.data() + FSent, left, w, error);
            FSink->RetakeLock();
            FWriting = false;
        } else {
            status = FSocket.Send(FSending.data() + FSent, left, w, error);
        }
        if (status != SocketStatus::Done) {
            if (status == SocketStatus::Interrupted) continue;
            // A connection gone says no more than that; a read in flight on the event thread
            // may just have been told why, and reports it. The write waits for that.
            if (status == SocketStatus::WouldBlock || (status == SocketStatus::Gone && FReading)) {
                FOutFull = true;
                break;
            }
            return socketFailure(error);
        }
        wrote = wrote || w > 0;
        FSent += w;
        if (FSent < FSending.size()) {
            FOutFull = true;
            break;
        }
        FSending.clear();
        FSent = 0;
    }
    if (wrote && FSink && (FSink->EventMask() & EV_TXEMPTY)) {
        FTxBusy = true;
        FTxCheck = now + kTxFirstLook;
        FTxBackoff = kTxFirstLook;
    }
    return 0;
}

void NetDriver::deliver(DriverSink& sink) {
    const std::size_t n = std::min(FPendingLeft, sink.InputSpace());
    if (n == 0) return;
    sink.Received(FPending, n);
    FPending += n;
    FPendingLeft -= n;
}

DWORD NetDriver::readSome(DriverSink& sink, bool& more) {
    more = false;
    FReading = true;
    sink.ReleaseLock();
    std::size_t got = 0;
    SocketError error;
    const SocketStatus status = FSocket.Receive(FRead.data(), FRead.size(), got, error);
    if (got > 0) FSocket.AcknowledgeAtOnce();
    sink.RetakeLock();
    FReading = false;
    if (status == SocketStatus::Done && got == 0) {
        // The end of the stream only says the connection is gone; a write in flight may just
        // have been told why (a timeout, a reset), and reports it. Read again after it.
        if (FWriting) {
            FInReady = true;
            return 0;
        }
        return ended(ReasonForError(ERROR_GEN_FAILURE)); // the far end closed
    }
    if (status != SocketStatus::Done) {
        if (status == SocketStatus::WouldBlock) sink.InputDrained();
        if (status == SocketStatus::WouldBlock || status == SocketStatus::Interrupted) return 0;
        return socketFailure(error);
    }
    if (FCodec) {
        FDecoded.clear();
        FMessages.clear();
        FCodec->Feed(FRead.data(), got, FDecoded, FMessages);
        if (FCodec->Faulted()) return ERROR_BAD_NET_RESP; // its answers outgrew their bound
        for (const ComPortMessage& m : FMessages)
            answered(m, sink);
        FPending = FDecoded.data();
        FPendingLeft = FDecoded.size();
    } else {
        FPending = FRead.data();
        FPendingLeft = got;
    }
    if (got < kSmallRead) sink.InputDrained();
    // After a hang-up the end of the stream is reported once, not again while data stays
    // unread (Winsock), so the data is read until the end shows.
    more = got == FRead.size() || FHungUp;
    return 0;
}

DWORD NetDriver::Pump(DriverSink& sink, TimePoint now, bool fresh) {
    expire(now);
    deliver(sink);
    if (fresh) FOutFull = false;
    const bool read = (fresh || FInReady) && !FReading;
    if (read) FInReady = false;
    for (bool more = read; more;) {
        if (FPendingLeft > 0) {
            FInReady = true; // what is left waits in TCP until the input queue has room
            break;
        }
        if (DWORD e = readSome(sink, more)) return e;
        deliver(sink);
    }
    // Negotiation answers, and output that waited for room in the socket.
    if (DWORD e = flush(true, now)) return e;
    if (FTxBusy && now >= FTxCheck) {
        if (!(sink.EventMask() & EV_TXEMPTY)) {
            FTxBusy = false;
        } else if (OutQueue() == 0) {
            FTxBusy = false;
            sink.TransmitDrained();
        } else {
            FTxBackoff = std::min<Clock::duration>(FTxBackoff * 2, kTxLongestLook);
            FTxCheck = now + FTxBackoff;
        }
    }
    return 0;
}

void NetDriver::WaitResult(unsigned reported) {
    reported = FSocket.Happened(reported);
    if (reported & (kWaitError | kWaitHangup)) FHungUp = true;
    if (reported & (kWaitInput | kWaitError | kWaitHangup)) FInReady = true;
    if (reported & (kWaitOutput | kWaitError | kWaitHangup)) FOutFull = false;
}

bool NetDriver::HoldsOutput() {
    return FSending.size() > FSent || !output().empty();
}

std::size_t NetDriver::OutQueue() {
    return output().size() + (FSending.size() - FSent) + FSocket.Unsent();
}

void NetDriver::Purge(bool tx, bool rx) {
    if (rx) FPendingLeft = 0;
    if (!speaksComPort()) return;
    // PURGE-DATA: 1 the server's buffer of received data, 2 of data to send, 3 both.
    FCodec->SendCommand(cpPurgeData, (rx ? 1u : 0u) | (tx ? 2u : 0u));
    flush(false, Clock::now());
}

TimePoint NetDriver::Deadline() {
    // Data of the last read that the input queue had no room for waits here, not in the
    // socket, so no wait reports it: once the queue has room again (a read took from it after
    // this Pump), the next Pump is due at once.
    if (FPendingLeft > 0 && FSink && FSink->InputSpace() > 0) return Clock::now();
    return std::min(FTxBusy ? FTxCheck : TimePoint::max(), FSettings.Deadline());
}

void NetDriver::WaitSources(bool wantInput, bool /*wantOutput*/, DWORD /*waitMask*/,
                            std::vector<WaitSource>& sources) {
    unsigned events = 0;
    // A read waits for its data to be taken; answers are read while the input queue is full,
    // as far as that allows (those behind data it has no room for wait with the data, in TCP).
    if (!FReading && FPendingLeft == 0 && (wantInput || Awaiting())) events |= kWaitInput;
    if (!FWriting && FOutFull && (!FSending.empty() || !output().empty())) events |= kWaitOutput;
    if (events) sources.push_back(FSocket.Source(events));
}

void NetDriver::Close() {
    FSocket.Close();
}

DWORD NetDriver::ReadBack(DCB& dcb) {
    if (speaksComPort()) FSettings.ReadBack(dcb);
    return 0;
}

void NetDriver::Properties(COMMPROP& prop) {
    prop.dwMaxBaud = BAUD_USER;
    prop.dwProvSubType = FCodec ? PST_TCPIP_TELNET : PST_NETWORK_BRIDGE;
    prop.dwProvCapabilities = PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS | PCF_SPECIALCHARS;
    if (speaksComPort()) FSettings.Properties(prop);
}

} // namespace sarnel::win
