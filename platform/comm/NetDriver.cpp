/*
 * Runs a serial port at the far end of a socket, as raw bytes or as Telnet with the
 * COM-PORT-OPTION. Data and commands to send collect in output(), and flush moves them through
 * FSending to the socket. Received bytes pass from readSome through FPending to the sink, while
 * COM-PORT messages go to answered, which updates the settings, modem lines and suspend state.
 * PollFds says what to wait for, PollResult records what the wait found, and Pump acts on it. Pump
 * and Transmit give up the sink's lock around socket calls, so FReading and FWriting keep a second
 * thread out of the same direction.
 */
#include "platform/comm/NetDriver.h"

#include "platform/comm/Errors.h"
#include "platform/comm/NetConnect.h"

#include <algorithm>
#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace sarnel::win {

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;
// Checked before a read, not after it: in raw mode 262,143 bytes held can still grow by one full
// chunk to 327,679.
constexpr std::size_t kPendingCap = 256 * 1024; // decoded data held beyond the input queue
constexpr std::size_t kOutCap = 128 * 1024;     // encoded output queued before the socket
// A read shorter than this counts as having emptied the socket, which saves waiting for an EAGAIN
// to report the input drained.
constexpr std::size_t kSmallRead = 256;
constexpr auto kTxFirstLook = std::chrono::microseconds(200);
constexpr auto kTxLongestLook = std::chrono::milliseconds(200);

// SET-CONTROL values (RFC 2217).
enum : std::uint8_t {
    ctlNoFlow = 1,
    ctlXonXoff = 2,
    ctlHardware = 3,
    ctlBreakOn = 5,
    ctlBreakOff = 6,
    ctlDtrOn = 8,
    ctlDtrOff = 9,
    ctlRtsOn = 11,
    ctlRtsOff = 12,
};

// NOTIFY-LINESTATE and NOTIFY-MODEMSTATE bits.
enum : std::uint8_t {
    // The modem delta bits fill the low four bits and the MS_* states the high four, so one byte
    // carries both: 0x11 is CTS on and just changed.
    lsBreak = 16,
    lsFraming = 8,
    lsParity = 4,
    lsOverrun = 2,
    msDeltaCts = 1,
    msDeltaDsr = 2,
    msRingEnd = 4,
    msDeltaDcd = 8,
};

std::uint32_t parityCode(BYTE parity) {
    return parity + 1u; // NONE 1, ODD 2, EVEN 3, MARK 4, SPACE 5: the DCB's order plus one
}

// No plain offset works here: the DCB counts one, one and a half and two stop bits as 0, 1, 2, the
// protocol as 1, 3, 2.
std::uint32_t stopCode(BYTE stop) {
    return stop == ONESTOPBIT ? 1 : stop == TWOSTOPBITS ? 2 : 3;
}

BYTE stopFromCode(std::uint32_t code, BYTE fallback) {
    switch (code) {
    case 1:
        return ONESTOPBIT;
    case 2:
        return TWOSTOPBITS;
    case 3:
        return ONE5STOPBITS;
    default:
        return fallback;
    }
}

// SET-CONTROL has one value for hardware flow, so either half of it in the DCB counts as the
// whole.
bool hardwareFlow(const DCB& d) {
    return (d.Flags & DCB_fOutxCtsFlow) ||
           (d.Flags & DCB_fRtsControlMask) == DCB_RTS_CONTROL_HANDSHAKE;
}

} // namespace

// Returns null with error set on failure. Telnet offers the socket does not take at once stay
// queued for a later flush.
std::unique_ptr<NetDriver> NetDriver::Open(const RemoteAddress& address, DWORD& error) {
    Fd fd = ConnectRemote(address.Host, address.Port, error);
    if (!fd.Valid()) return nullptr;
    std::unique_ptr<NetDriver> d(new NetDriver());
    d->FFd = std::move(fd);
    d->FProtocol = address.Protocol;
    d->FRead.resize(kReadChunk);
    if (d->FProtocol == RemoteProtocol::Rfc2217) {
        d->FCodec = std::make_unique<TelnetCodec>();
        d->FCodec->Start();
        // The locked form of flush, because the unlocked one calls FSink, which is not set here.
        if (DWORD e = d->flush(false, Clock::now())) {
            error = e;
            return nullptr;
        }
    }
    return d;
}

NetDriver::~NetDriver() = default;

// A pending option counts as spoken, so settings can go out right behind the offers; a refusal
// ends that.
bool NetDriver::speaksComPort() const {
    return FCodec && FCodec->ComPort() != TelnetCodec::Option::Refused;
}

std::vector<std::uint8_t>& NetDriver::output() {
    return FCodec ? FCodec->Output() : FRawOut;
}

// Queues a setting and starts its answer timer; the caller must flush.
void NetDriver::request(Feature f, ComPortCommand command, std::uint32_t value) {
    Setting& s = FSettings[f];
    // Applying the same DCB again therefore sends nothing for the settings that did not change.
    if (s.Sent && s.Asked == value) return;
    s.Asked = value;
    s.Sent = true;
    // Until the new answer comes, ReadBack must not report the value confirmed for the previous
    // request.
    s.Answered = false;
    if (!speaksComPort()) return;
    FCodec->SendCommand(command, value);
    // A setting that once ran out of time gets no new deadline, so a server that ignores it delays
    // the caller once, not at each change. An answer that does come lifts this.
    if (!s.Unanswered) s.Due = Clock::now() + RemoteAnswerTimeout();
}

// TimePoint::max() in Due means no answer is awaited. A refused option ends the outstanding waits
// at once, whatever time they had left.
void NetDriver::expire(TimePoint now) {
    const bool refused = !speaksComPort();
    for (Setting& s : FSettings)
        if (s.Due != TimePoint::max() && (refused || now >= s.Due)) {
            s.Due = TimePoint::max();
            s.Unanswered = true;
        }
}

bool NetDriver::Awaiting() {
    expire(Clock::now());
    return std::any_of(FSettings.begin(), FSettings.end(),
                       [](const Setting& s) { return s.Due != TimePoint::max(); });
}

void NetDriver::answered(const ComPortMessage& m, DriverSink& sink) {
    // The server's value is stored even where it differs from the one asked for, so ReadBack can
    // show what the server settled on.
    auto confirm = [&](Feature f, std::uint32_t value) {
        Setting& s = FSettings[f];
        s.Confirmed = value;
        s.Answered = true;
        s.Unanswered = false;
        s.Due = TimePoint::max();
    };
    switch (m.Command) {
    case cpSetBaudRate:
        return confirm(fBaud, m.Value);
    case cpSetDataSize:
        return confirm(fDataSize, m.Value);
    case cpSetParity:
        return confirm(fParity, m.Value);
    case cpSetStopSize:
        return confirm(fStopSize, m.Value);
    // One command carries four settings, told apart by value: 3 confirms flow control, 9 confirms
    // DTR, and a value outside the groups, such as 4, changes nothing.
    case cpSetControl:
        if (m.Value >= ctlNoFlow && m.Value <= ctlHardware) return confirm(fFlow, m.Value);
        if (m.Value == ctlBreakOn || m.Value == ctlBreakOff) return confirm(fBreak, m.Value);
        if (m.Value == ctlDtrOn || m.Value == ctlDtrOff) return confirm(fDtr, m.Value);
        if (m.Value == ctlRtsOn || m.Value == ctlRtsOff) return confirm(fRts, m.Value);
        return;
    case cpNotifyLineState:
        if (m.Value & lsOverrun) sink.LineFault(RxFault::Overrun);
        if (m.Value & lsParity) sink.LineFault(RxFault::Parity);
        if (m.Value & lsFraming) sink.LineFault(RxFault::Framing);
        if (m.Value & lsBreak) sink.LineFault(RxFault::Break);
        return;
    case cpNotifyModemState: {
        // The state bits are the MS_* values; a delta bit or a changed state is an event.
        const DWORD lines = m.Value & (MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON);
        // With FLines at CTS (0x10) and a message of 0x20, changed is 0x30, so both CTS and DSR
        // events are raised even though no delta bit came.
        const DWORD changed = lines ^ FLines;
        DWORD events = 0;
        if ((m.Value & msDeltaCts) || (changed & MS_CTS_ON)) events |= EV_CTS;
        if ((m.Value & msDeltaDsr) || (changed & MS_DSR_ON)) events |= EV_DSR;
        if ((m.Value & msDeltaDcd) || (changed & MS_RLSD_ON)) events |= EV_RLSD;
        // Ring going on is an event by its state; ring going off is one only when the server sets
        // the trailing-edge bit.
        if ((m.Value & msRingEnd) || (changed & lines & MS_RING_ON)) events |= EV_RING;
        FLines = lines;
        if (events) sink.LineEvent(events);
        return;
    }
    case cpFlowControlSuspend:
        // Holds back data in Transmit only; flush does not look at it, so commands still go out.
        FSuspended = true;
        return;
    case cpFlowControlResume:
        FSuspended = false;
        return;
    default: // signature, purge and mask acknowledgements
        return;
    }
}

// Asks the server to report just the lines and faults the mask names, each modem line with its
// state and its delta bit: EV_CTS with EV_DSR gives 0x33. A mask equal to the last one is not sent
// again.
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

// Queues the settings that changed and sends them together, without waiting: the answers arrive
// through Pump, and Awaiting tells whether some are still due.
DWORD NetDriver::Configure(const DCB& dcb) {
    if (!FCodec) return 0; // raw data: the line settings are the server's alone
    request(fBaud, cpSetBaudRate, dcb.BaudRate);
    request(fDataSize, cpSetDataSize, dcb.ByteSize);
    request(fParity, cpSetParity, parityCode(dcb.Parity));
    request(fStopSize, cpSetStopSize, stopCode(dcb.StopBits));
    const bool hardware = hardwareFlow(dcb);
    const bool xonxoff = dcb.Flags & (DCB_fOutX | DCB_fInX);
    // The protocol takes one choice, so hardware flow wins where the DCB asks for XON/XOFF as
    // well.
    request(fFlow, cpSetControl, hardware ? ctlHardware : xonxoff ? ctlXonXoff : ctlNoFlow);
    const DWORD dtr = dcb.Flags & DCB_fDtrControlMask;
    // DTR handshake has no value of its own here and goes out as DTR on; ReadBack allows for that.
    request(fDtr, cpSetControl, dtr == DCB_DTR_CONTROL_DISABLE ? ctlDtrOff : ctlDtrOn);
    const DWORD rts = dcb.Flags & DCB_fRtsControlMask;
    if (!hardware) // under hardware flow the server drives RTS
        request(fRts, cpSetControl, rts == DCB_RTS_CONTROL_DISABLE ? ctlRtsOff : ctlRtsOn);
    return flush(false, Clock::now());
}

// Answers from the last modem state the server sent, with no round trip.
DWORD NetDriver::ModemStatus(DWORD& status) {
    status = speaksComPort() ? FLines : 0;
    return 0;
}

DWORD NetDriver::Escape(DWORD function) {
    switch (function) {
    case SETXOFF:
    case SETXON:
        // Acts locally: Transmit takes no data until SETXON, and the server is not told.
        FXoff = function == SETXOFF;
        return 0;
    case SETDTR:
    case CLRDTR:
        if (FCodec) request(fDtr, cpSetControl, function == SETDTR ? ctlDtrOn : ctlDtrOff);
        break;
    case SETRTS:
    case CLRRTS:
        if (FCodec) request(fRts, cpSetControl, function == SETRTS ? ctlRtsOn : ctlRtsOff);
        break;
    case SETBREAK:
    case CLRBREAK:
        if (FCodec) request(fBreak, cpSetControl, function == SETBREAK ? ctlBreakOn : ctlBreakOff);
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    return flush(false, Clock::now());
}

// Takes as much as the queue has room for; accepted counts bytes queued, not sent. Zero accepted
// with a zero return means offer them again later.
DWORD NetDriver::Transmit(const std::uint8_t* p, std::size_t n, std::size_t& accepted,
                          TimePoint now) {
    accepted = 0;
    // A write in flight on another thread goes first: the bytes it was given are not yet
    // counted, and the device offers the rest again.
    if (n == 0 || FSuspended || FXoff || FWriting) return 0;
    std::vector<std::uint8_t>& out = output();
    if (out.size() >= kOutCap / 2) {
        if (DWORD e = flush(true, now)) return e;
        // Measured afresh, since flush swaps the buffer and other threads may queue output while
        // the lock is released.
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

// Sends until nothing is left, the socket is full or another thread is already sending. With
// unlocked set, the caller must hold the sink's lock, which is released for each send.
DWORD NetDriver::flush(bool unlocked, TimePoint now) {
    if (FCodec && FCodec->Faulted()) return ERROR_BAD_NET_RESP; // the far end broke the protocol
    bool wrote = false;
    while (!FWriting && !FOutFull) {
        if (FSending.empty()) {
            if (output().empty()) break;
            // The swap gives the send a buffer of its own, so output can grow behind it while the
            // lock is released.
            FSending.swap(output());
            FSent = 0;
        }
        const std::size_t left = FSending.size() - FSent;
        int error = 0;
        ssize_t w;
        if (unlocked) {
            FWriting = true;
            FSink->ReleaseLock();
            // MSG_NOSIGNAL turns a closed connection into an EPIPE error instead of a signal that
            // would end the process.
            w = ::send(FFd.Get(), FSending.data() + FSent, left, MSG_NOSIGNAL | MSG_DONTWAIT);
            // Saved before the lock is retaken, which may itself change errno.
            error = errno;
            FSink->RetakeLock();
            FWriting = false;
        } else {
            w = ::send(FFd.Get(), FSending.data() + FSent, left, MSG_NOSIGNAL | MSG_DONTWAIT);
            error = errno;
        }
        if (w < 0) {
            if (error == EINTR) continue;
            if (error == EAGAIN) {
                FOutFull = true;
                break;
            }
            return WinErrorFromErrno(error);
        }
        wrote = wrote || w > 0;
        FSent += static_cast<std::size_t>(w);
        // A short send means the socket is full. If 600 of 1,000 bytes went, FSent stays at 600
        // and the next send starts there.
        if (FSent < FSending.size()) {
            FOutFull = true;
            break;
        }
        FSending.clear();
        FSent = 0;
    }
    // Each successful write restarts the watch for an empty queue at its shortest interval, but
    // only if someone waits for EV_TXEMPTY.
    if (wrote && FSink && (FSink->EventMask() & EV_TXEMPTY)) {
        FTxBusy = true;
        FTxCheck = now + kTxFirstLook;
        FTxBackoff = kTxFirstLook;
    }
    return 0;
}

// Hands over what the input queue has room for and advances FPendingAt past it; the rest stays in
// order for the next call.
void NetDriver::deliver(DriverSink& sink) {
    const std::size_t left = FPending.size() - FPendingAt;
    if (left == 0) return;
    const std::size_t n = std::min(left, sink.InputSpace());
    if (n) sink.Received(FPending.data() + FPendingAt, n);
    FPendingAt += n;
    if (FPendingAt == FPending.size()) {
        FPending.clear();
        FPendingAt = 0;
    }
}

DWORD NetDriver::readSome(DriverSink& sink, bool& more) {
    more = false;
    // Set while the lock is off, so that no second thread reads into FRead or takes later bytes
    // out of turn.
    FReading = true;
    sink.ReleaseLock();
    const ssize_t r = ::recv(FFd.Get(), FRead.data(), FRead.size(), MSG_DONTWAIT);
    const int error = errno;
    sink.RetakeLock();
    FReading = false;
    if (r == 0) return ERROR_GEN_FAILURE; // the far end closed: the device went away
    if (r < 0) {
        if (error == EAGAIN) sink.InputDrained();
        if (error == EAGAIN || error == EINTR) return 0;
        return WinErrorFromErrno(error);
    }
    const auto got = static_cast<std::size_t>(r);
    if (FPendingAt > 0 && FPendingAt == FPending.size()) {
        FPending.clear();
        FPendingAt = 0;
    }
    if (FCodec) {
        // Emptied first, or messages from the previous read would be handled twice.
        FMessages.clear();
        FCodec->Feed(FRead.data(), got, FPending, FMessages);
        if (FCodec->Faulted()) return ERROR_BAD_NET_RESP; // its answers outgrew their bound
        for (const ComPortMessage& m : FMessages)
            answered(m, sink);
    } else {
        FPending.insert(FPending.end(), FRead.data(), FRead.data() + got);
    }
    if (got < kSmallRead) sink.InputDrained();
    // Only a read that filled the whole buffer suggests the kernel holds more.
    more = got == FRead.size();
    return 0;
}

// Older pending data is delivered before new data is read, which keeps the order and makes room.
// The flush comes after the reads because they can queue negotiation answers. With fresh set, both
// directions are tried without a poll result.
DWORD NetDriver::Pump(DriverSink& sink, TimePoint now, bool fresh) {
    expire(now);
    deliver(sink);
    if (fresh) FOutFull = false;
    const bool read = (fresh || FInReady) && !FReading;
    if (read) FInReady = false;
    for (bool more = read; more;) {
        if (FPending.size() - FPendingAt >= kPendingCap) {
            FInReady = true; // what is left in the kernel waits for room
            break;
        }
        if (DWORD e = readSome(sink, more)) return e;
        deliver(sink);
    }
    // Negotiation answers, and output that waited for room in the socket.
    if (DWORD e = flush(true, now)) return e;
    // Poll reports room in the socket, not that it has emptied, so the queue is looked at on a
    // timer that Deadline announces.
    if (FTxBusy && now >= FTxCheck) {
        if (!(sink.EventMask() & EV_TXEMPTY)) {
            FTxBusy = false;
        } else if (OutQueue() == 0) {
            FTxBusy = false;
            sink.TransmitDrained();
        } else {
            // The pauses run 200 µs, 400 µs, 800 µs and so on; the tenth doubling would give 204.8
            // ms and is held at 200 ms.
            FTxBackoff = std::min<Clock::duration>(FTxBackoff * 2, kTxLongestLook);
            FTxCheck = now + FTxBackoff;
        }
    }
    return 0;
}

// An error or hang-up marks both directions ready, so the next Pump makes the socket call that
// returns the actual error.
void NetDriver::PollResult(short revents) {
    if (revents & (POLLIN | POLLERR | POLLHUP)) FInReady = true;
    if (revents & (POLLOUT | POLLERR | POLLHUP)) FOutFull = false;
}

// Adds up the three places output can wait: the queue, the unsent rest of FSending and the
// kernel's socket buffer. Doubled IACs and commands count too.
std::size_t NetDriver::OutQueue() {
    std::size_t n = output().size() + (FSending.size() - FSent);
    int queued = 0;
    if (::ioctl(FFd.Get(), TIOCOUTQ, &queued) == 0 && queued > 0)
        n += static_cast<std::size_t>(queued);
    return n;
}

void NetDriver::Purge(bool tx, bool rx) {
    if (rx) {
        FPending.clear();
        FPendingAt = 0;
    }
    if (!speaksComPort()) return;
    // PURGE-DATA: 1 the server's buffer of received data, 2 of data to send, 3 both.
    FCodec->SendCommand(cpPurgeData, (rx ? 1u : 0u) | (tx ? 2u : 0u));
    flush(false, Clock::now());
}

// The earliest time Pump has something to do without socket activity: a drain check or an answer
// running out of time.
TimePoint NetDriver::Deadline() {
    TimePoint next = FTxBusy ? FTxCheck : TimePoint::max();
    for (const Setting& s : FSettings)
        next = std::min(next, s.Due);
    return next;
}

void NetDriver::PollFds(bool wantInput, bool /*wantOutput*/, DWORD /*waitMask*/,
                        std::vector<pollfd>& fds) {
    short events = 0;
    // Answers are read even while the input queue is full, as far as the pending data allows.
    const bool room = FPending.size() - FPendingAt < kPendingCap;
    // Data that cannot be taken now would make poll return at once, again and again.
    if (!FReading && room && (wantInput || Awaiting())) events |= POLLIN;
    // A socket is writable most of the time, so this is asked for only after a send found it full.
    if (!FWriting && FOutFull && (!FSending.empty() || !output().empty())) events |= POLLOUT;
    if (events) fds.push_back({FFd.Get(), events, 0});
}

void NetDriver::Close() {
    FFd.Reset();
}

// Overwrites only what the server has confirmed and what is in range; other fields keep the
// caller's values.
DWORD NetDriver::ReadBack(DCB& dcb) {
    if (!speaksComPort()) return 0;
    auto confirmed = [&](Feature f) -> const Setting* {
        const Setting& s = FSettings[f];
        return s.Answered ? &s : nullptr;
    };
    if (auto* s = confirmed(fBaud); s && s->Confirmed) dcb.BaudRate = s->Confirmed;
    if (auto* s = confirmed(fDataSize); s && s->Confirmed >= 5 && s->Confirmed <= 8)
        dcb.ByteSize = static_cast<BYTE>(s->Confirmed);
    if (auto* s = confirmed(fParity); s && s->Confirmed >= 1 && s->Confirmed <= 5)
        dcb.Parity = static_cast<BYTE>(s->Confirmed - 1);
    if (auto* s = confirmed(fStopSize)) dcb.StopBits = stopFromCode(s->Confirmed, dcb.StopBits);
    if (auto* s = confirmed(fFlow)) {
        dcb.Flags &= ~(DCB_fOutxCtsFlow | DCB_fOutX | DCB_fInX);
        // RTS handshake is itself hardware flow, so it must go when the server settles on
        // something else; RTS then reads as enabled.
        if ((dcb.Flags & DCB_fRtsControlMask) == DCB_RTS_CONTROL_HANDSHAKE)
            dcb.Flags = (dcb.Flags & ~DCB_fRtsControlMask) | DCB_RTS_CONTROL_ENABLE;
        if (s->Confirmed == ctlHardware)
            dcb.Flags =
                (dcb.Flags & ~DCB_fRtsControlMask) | DCB_fOutxCtsFlow | DCB_RTS_CONTROL_HANDSHAKE;
        if (s->Confirmed == ctlXonXoff) dcb.Flags |= DCB_fOutX | DCB_fInX;
    }
    if (auto* s = confirmed(fDtr)) {
        const bool on = s->Confirmed == ctlDtrOn;
        const DWORD now = dcb.Flags & DCB_fDtrControlMask;
        // A confirmed "on" leaves DTR handshake in place, because Configure sends handshake as on
        // too.
        if (!on || now == DCB_DTR_CONTROL_DISABLE)
            dcb.Flags = (dcb.Flags & ~DCB_fDtrControlMask) |
                        (on ? DCB_DTR_CONTROL_ENABLE : DCB_DTR_CONTROL_DISABLE);
    }
    // Must follow the flow step: under confirmed hardware flow, an earlier RTS answer would
    // otherwise overwrite the handshake setting.
    if (auto* s = confirmed(fRts); s && !hardwareFlow(dcb)) {
        const bool on = s->Confirmed == ctlRtsOn;
        dcb.Flags = (dcb.Flags & ~DCB_fRtsControlMask) |
                    (on ? DCB_RTS_CONTROL_ENABLE : DCB_RTS_CONTROL_DISABLE);
    }
    return 0;
}

void NetDriver::Properties(COMMPROP& prop) {
    prop.dwMaxBaud = BAUD_USER;
    prop.dwProvSubType = FCodec ? PST_TCPIP_TELNET : PST_NETWORK_BRIDGE;
    prop.dwProvCapabilities = PCF_TOTALTIMEOUTS | PCF_INTTIMEOUTS | PCF_SPECIALCHARS;
    if (!speaksComPort()) return;
    // A setting counts as supported once the server has answered it, so the result can grow as
    // answers arrive and shrink while a new request is open.
    auto answered = [&](Feature f) { return FSettings[f].Answered; };
    if (answered(fDtr)) prop.dwProvCapabilities |= PCF_DTRDSR;
    if (answered(fRts)) prop.dwProvCapabilities |= PCF_RTSCTS;
    if (answered(fFlow)) prop.dwProvCapabilities |= PCF_XONXOFF;
    if (answered(fParity)) prop.dwProvCapabilities |= PCF_PARITY_CHECK;
    if (answered(fBaud)) {
        prop.dwSettableParams |= SP_BAUD;
        prop.dwSettableBaud = BAUD_USER;
    }
    if (answered(fDataSize)) prop.dwSettableParams |= SP_DATABITS;
    if (answered(fParity)) prop.dwSettableParams |= SP_PARITY | SP_PARITY_CHECK;
    if (answered(fStopSize)) prop.dwSettableParams |= SP_STOPBITS;
    if (answered(fFlow)) prop.dwSettableParams |= SP_HANDSHAKING;
}

} // namespace sarnel::win
