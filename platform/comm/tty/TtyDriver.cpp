#include "platform/comm/tty/TtyDriver.h"

#include "platform/comm/core/DeviceName.h"
#include "platform/comm/core/Errors.h"
#include "platform/comm/tty/LineWatcher.h"
#include "platform/comm/tty/Syscalls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

namespace sarnel::win {

struct TtyCounts {
    std::uint32_t V[8];
};

namespace {

constexpr DWORD kLineEvents = EV_CTS | EV_DSR | EV_RLSD | EV_RING;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kWriteChunk = 64 * 1024;
constexpr std::size_t kSmallRead = 256;

void* arg(unsigned long v) {
    return reinterpret_cast<void*>(v);
}

// A read or write that failed: EIO (and a read of 0 bytes, error 0) is how a tty says that its
// device went away under it.
DWORD lost(int error) {
    if (error == 0 || error == EIO)
        return NoteReason({ERROR_GEN_FAILURE, ErrorCause::Disconnected, error});
    return NoteErrno(error);
}

DWORD modemBitsToStatus(int bits) {
    DWORD s = 0;
    if (bits & TIOCM_CTS) s |= MS_CTS_ON;
    if (bits & TIOCM_DSR) s |= MS_DSR_ON;
    if (bits & TIOCM_RNG) s |= MS_RING_ON;
    if (bits & TIOCM_CD) s |= MS_RLSD_ON;
    return s;
}

} // namespace

std::unique_ptr<TtyDriver> TtyDriver::Open(const std::string& path, DWORD& error) {
    std::unique_ptr<TtyDriver> d(new TtyDriver());
    // A file that is no port is refused before it is opened (opening /dev/ptmx makes a pty,
    // opening a FIFO may wait); a name that does not exist gets the open's own error.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (DWORD e = RefusedPortNode(st.st_mode, st.st_rdev)) {
            error = NoteReason({e, ErrorCause::NotSerial, S_ISDIR(st.st_mode) ? EISDIR : ENOTTY});
            return nullptr;
        }
    }
    d->FFd = Fd(Sys().Open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!d->FFd.Valid()) {
        error = NoteErrno(errno);
        return nullptr;
    }
    const int fd = d->FFd.Get();
    // What was opened, as it may differ from what was looked at: a pty master answers
    // TIOCGPTN, a slave or a serial device does not.
    unsigned ptyNumber = 0;
    if (::fstat(fd, &st) != 0 || RefusedPortNode(st.st_mode, st.st_rdev) != 0 ||
        Sys().Ioctl(fd, TIOCGPTN, &ptyNumber) == 0) {
        error = NoteReason({ERROR_INVALID_FUNCTION, ErrorCause::NotSerial, ENOTTY});
        d->FFd.Reset(); // closed as it is: nothing of it was changed
        return nullptr;
    }
    if (int e = GetTtyAttr(fd, d->FSaved)) {
        // A FIFO, a regular file, /dev/null: it opens, but has no line settings.
        error = e == ENOTTY || e == EINVAL
                    ? NoteReason({ERROR_INVALID_FUNCTION, ErrorCause::NotSerial, e})
                    : NoteErrno(e);
        return nullptr;
    }
    // flock stops a second opener in any process, root included; TIOCEXCL stops other
    // programs that do not take the lock.
    if (Sys().Flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        error = e == EWOULDBLOCK ? NoteReason({ERROR_ACCESS_DENIED, ErrorCause::InUse, e})
                                 : NoteErrno(e);
        return nullptr;
    }
    Sys().Ioctl(fd, TIOCEXCL, nullptr);
    int bits = 0;
    d->FHasModem = Sys().Ioctl(fd, TIOCMGET, &bits) == 0;
    TtyCounts c{};
    d->FHasCounters = d->counters(c);
    if (d->FHasCounters) std::copy(std::begin(c.V), std::end(c.V), d->FCounts);
    if (d->FHasModem) {
        d->FLines = modemBitsToStatus(bits);
        d->FWatcher = std::make_unique<LineWatcher>(fd);
    }
    d->FBuffer.resize(kReadChunk);
    d->FOutBuffer.resize(kWriteChunk);
    return d;
}

TtyDriver::~TtyDriver() {
    if (FFd.Valid()) Close();
}

bool TtyDriver::counters(TtyCounts& c) const {
    serial_icounter_struct ic{};
    if (Sys().Ioctl(FFd.Get(), TIOCGICOUNT, &ic) != 0) return false;
    c = {{static_cast<std::uint32_t>(ic.cts), static_cast<std::uint32_t>(ic.dsr),
          static_cast<std::uint32_t>(ic.rng), static_cast<std::uint32_t>(ic.dcd),
          static_cast<std::uint32_t>(ic.frame), static_cast<std::uint32_t>(ic.parity),
          static_cast<std::uint32_t>(ic.overrun + ic.buf_overrun),
          static_cast<std::uint32_t>(ic.brk)}};
    return true;
}

int TtyDriver::setModemBits(int bits, bool on) {
    if (!FHasModem) return 0;
    return Sys().Ioctl(FFd.Get(), on ? TIOCMBIS : TIOCMBIC, &bits) == 0 ? 0 : errno;
}

DWORD TtyDriver::Configure(const DCB& dcb) {
    const int fd = FFd.Get();
    TtyAttr before{};
    if (int e = GetTtyAttr(fd, before)) return NoteErrno(e);
    TtyAttr attr = before;
    DcbToTtyAttr(dcb, FHasCounters, attr);
    if (int e = SetTtyAttr(fd, attr)) {
        SetTtyAttr(fd, before);
        return NoteErrno(e);
    }
    // A driver sets the nearest rate it can; more than 3 % off is a rate it cannot set.
    TtyAttr now{};
    if (GetTtyAttr(fd, now) == 0) {
        const double ratio = double(now.OSpeed) / double(dcb.BaudRate);
        if (ratio < 0.97 || ratio > 1.03) {
            SetTtyAttr(fd, before);
            return ERROR_INVALID_PARAMETER;
        }
    }
    const DWORD dtr = dcb.Flags & DCB_fDtrControlMask;
    const DWORD rts = dcb.Flags & DCB_fRtsControlMask;
    setModemBits(TIOCM_DTR, dtr != DCB_DTR_CONTROL_DISABLE);
    bool rs485 = false;
    if (rts == DCB_RTS_CONTROL_TOGGLE && FHasModem) {
        serial_rs485 r{};
        r.flags = SER_RS485_ENABLED | SER_RS485_RTS_ON_SEND;
        rs485 = Sys().Ioctl(fd, TIOCSRS485, &r) == 0;
    }
    if (!rs485 && FRs485) {
        serial_rs485 r{};
        Sys().Ioctl(fd, TIOCSRS485, &r);
    }
    FRs485 = rs485;
    if (!rs485) setModemBits(TIOCM_RTS, rts != DCB_RTS_CONTROL_DISABLE);
    FDcb = dcb;
    return 0;
}

DWORD TtyDriver::ReadBack(DCB& dcb) {
    TtyAttr now{};
    if (int e = GetTtyAttr(FFd.Get(), now)) return NoteErrno(e);
    TtyAttrToDcb(now, dcb);
    return 0;
}

DWORD TtyDriver::ModemStatus(DWORD& status) {
    status = 0;
    if (!FHasModem) return 0;
    int bits = 0;
    if (Sys().Ioctl(FFd.Get(), TIOCMGET, &bits) != 0) return NoteErrno(errno);
    status = modemBitsToStatus(bits);
    return 0;
}

DWORD TtyDriver::Escape(DWORD function) {
    const int fd = FFd.Get();
    int e = 0;
    switch (function) {
    case SETRTS:
    case CLRRTS:
        e = setModemBits(TIOCM_RTS, function == SETRTS);
        break;
    case SETDTR:
    case CLRDTR:
        e = setModemBits(TIOCM_DTR, function == SETDTR);
        break;
    case SETBREAK:
    case CLRBREAK: {
        // The kernel starts a break only once its output queue has drained, and waits for
        // that in the call: the device's other threads go on meanwhile.
        const bool set = function == SETBREAK;
        if (set) FSink->ReleaseLock();
        const int r = Sys().Ioctl(fd, set ? TIOCSBRK : TIOCCBRK, nullptr);
        const int error = errno;
        if (set) FSink->RetakeLock();
        // A driver without break (a pty) takes the call and does nothing.
        if (r != 0 && error != ENOTTY && error != EINVAL) e = error;
        break;
    }
    case SETXON:
    case SETXOFF:
        if (Sys().Ioctl(fd, TCXONC, arg(function == SETXON ? TCOON : TCOOFF)) != 0) e = errno;
        break;
    default:
        return ERROR_INVALID_PARAMETER;
    }
    return e ? NoteErrno(e) : 0;
}

Clock::duration TtyDriver::frameTime() const {
    const double bits = 2.0 + FDcb.ByteSize + (FDcb.Parity != NOPARITY ? 1 : 0) +
                        (FDcb.StopBits != ONESTOPBIT ? 1 : 0);
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(bits / std::max<DWORD>(FDcb.BaudRate, 1)));
}

DWORD TtyDriver::Transmit(const std::uint8_t* p, std::size_t n, std::size_t& accepted,
                          TimePoint now) {
    accepted = 0;
    // A write in flight on another thread goes first; the device offers the rest again.
    if (n == 0 || FOutFull || FWriting) return 0;
    const std::size_t chunk = std::min(n, FOutBuffer.size());
    std::memcpy(FOutBuffer.data(), p, chunk);
    FWriting = true;
    FSink->ReleaseLock();
    const ssize_t w = Sys().Write(FFd.Get(), FOutBuffer.data(), chunk);
    const int error = errno;
    FSink->RetakeLock();
    FWriting = false;
    if (w < 0) {
        if (error == EAGAIN) FOutFull = true;
        if (error == EAGAIN || error == EINTR) return 0;
        return lost(error);
    }
    accepted = static_cast<std::size_t>(w);
    if (accepted < chunk) FOutFull = true;
    if (w > 0) FOutEmpty = false;
    if (w > 0 && !FHasModem) {
        // A pty has no line behind its kernel queue: what the kernel took counts as sent.
        FSink->TransmitDrained();
    } else if (w > 0 && (FSink->EventMask() & EV_TXEMPTY)) { // watched only when someone asks
        FTxBusy = true;
        FTxCheck = now;
        FTxBackoff = {};
    }
    return 0;
}

void TtyDriver::deliver(DriverSink& sink, const std::uint8_t* p, std::size_t n) {
    if (!FHasCounters) return sink.Received(p, n);
    // In-band marks: classify each bad byte by which counter moved.
    TtyCounts c{};
    const bool have = counters(c);
    std::vector<std::uint8_t> clean;
    clean.reserve(n);
    FParser.Feed(p, n, [&](MarkParser::Kind kind, unsigned char byte) {
        if (kind == MarkParser::Kind::Byte) return clean.push_back(byte);
        if (!clean.empty()) sink.Received(clean.data(), clean.size());
        clean.clear();
        if (kind == MarkParser::Kind::Break) return sink.ReceivedFaulty(0, RxFault::Break);
        const bool parity = have && c.V[5] != FCounts[5];
        sink.ReceivedFaulty(byte, parity ? RxFault::Parity : RxFault::Framing);
    });
    if (!clean.empty()) sink.Received(clean.data(), clean.size());
    if (have) {
        if (c.V[6] != FCounts[6]) sink.ReceivedFaulty(0, RxFault::Overrun);
        std::copy(c.V + 4, c.V + 8, FCounts + 4);
    }
}

void TtyDriver::checkLines(DriverSink& sink) {
    DWORD status = 0;
    if (ModemStatus(status) != 0) return;
    const DWORD changed = status ^ FLines;
    DWORD events = 0;
    TtyCounts c{};
    if (counters(c)) {
        // Counters also catch a line that went and came back between two looks.
        if (c.V[0] != FCounts[0]) events |= EV_CTS;
        if (c.V[1] != FCounts[1]) events |= EV_DSR;
        if (c.V[2] != FCounts[2]) events |= EV_RING;
        if (c.V[3] != FCounts[3]) events |= EV_RLSD;
        std::copy(c.V, c.V + 4, FCounts);
    } else {
        if (changed & MS_CTS_ON) events |= EV_CTS;
        if (changed & MS_DSR_ON) events |= EV_DSR;
        if (changed & MS_RLSD_ON) events |= EV_RLSD;
        if (changed & status & MS_RING_ON) events |= EV_RING;
    }
    FLines = status;
    if (events) sink.LineEvent(events);
}

void TtyDriver::WaitResult(unsigned reported) {
    if (reported & (kWaitInput | kWaitError | kWaitHangup)) FInReady = true;
    if (reported & (kWaitOutput | kWaitError | kWaitHangup)) FOutFull = false;
}

DWORD TtyDriver::Pump(DriverSink& sink, TimePoint now, bool fresh) {
    const int fd = FFd.Get();
    if (FWatcher && FWatcher->Collect()) checkLines(sink);
    if (fresh) FOutFull = false;
    // A read in flight on another thread takes in what there is; what the wait reported stays
    // for the next look.
    const bool read = (fresh || FInReady) && !FReading;
    if (read) FInReady = false;
    for (std::size_t space = read ? sink.InputSpace() : 0; space > 0; space = sink.InputSpace()) {
        const std::size_t want = std::min(space, FBuffer.size());
        FReading = true;
        sink.ReleaseLock();
        const ssize_t r = Sys().Read(fd, FBuffer.data(), want);
        const int error = errno;
        sink.RetakeLock();
        FReading = false;
        if (r > 0) {
            deliver(sink, FBuffer.data(), static_cast<std::size_t>(r));
            if (static_cast<std::size_t>(r) < want) {
                // After a bulk read more is likely on its way: the next count looks again.
                if (static_cast<std::size_t>(r) < kSmallRead) sink.InputDrained();
                break;
            }
            continue;
        }
        if (r == 0) return lost(0); // hang-up: the device went away
        if (error == EAGAIN) sink.InputDrained();
        if (error == EAGAIN || error == EINTR) break;
        return lost(error);
    }
    if (FTxBusy && now >= FTxCheck) {
        int queued = 0;
        if (!(sink.EventMask() & EV_TXEMPTY)) {
            FTxBusy = false; // the mask changed: nobody asks any more
        } else if (Sys().Ioctl(fd, TIOCOUTQ, &queued) != 0 || queued == 0) {
            FTxBusy = false;
            sink.TransmitDrained();
        } else {
            // Look again when the queue should have left; twice as long each time it has
            // not (flow control holding it), up to a second.
            auto wait = frameTime() * queued + std::chrono::milliseconds(1);
            FTxBackoff =
                std::min<Clock::duration>(std::max(FTxBackoff * 2, wait), std::chrono::seconds(1));
            FTxCheck = now + FTxBackoff;
        }
    }
    return 0;
}

std::size_t TtyDriver::OutQueue() {
    if (FOutEmpty || !FHasModem) return 0;
    int queued = 0;
    if (Sys().Ioctl(FFd.Get(), TIOCOUTQ, &queued) != 0 || queued <= 0) {
        FOutEmpty = true;
        return 0;
    }
    return static_cast<std::size_t>(queued);
}

void TtyDriver::Purge(bool tx, bool rx) {
    const unsigned long how = tx && rx ? TCIOFLUSH : tx ? TCOFLUSH : TCIFLUSH;
    Sys().Ioctl(FFd.Get(), TCFLSH, arg(how));
    if (rx) FParser = MarkParser();
}

TimePoint TtyDriver::Deadline() {
    return FTxBusy ? FTxCheck : TimePoint::max();
}

void TtyDriver::WaitSources(bool wantInput, bool wantOutput, DWORD waitMask,
                            std::vector<WaitSource>& sources) {
    unsigned events = 0;
    if (wantInput && !FReading) events |= kWaitInput;
    if (wantOutput && !FWriting) events |= kWaitOutput;
    if (events) sources.push_back({FFd.Get(), events});
    if (FWatcher && FWatcher->Supported() && (waitMask & kLineEvents))
        sources.push_back({FWatcher->Descriptor(), kWaitInput});
}

bool TtyDriver::ctsHoldsOutput() {
    const bool ctsFlow = (FDcb.Flags & DCB_fOutxCtsFlow) ||
                         (FDcb.Flags & DCB_fRtsControlMask) == DCB_RTS_CONTROL_HANDSHAKE;
    if (!ctsFlow || !FHasModem) return false;
    int bits = 0;
    return Sys().Ioctl(FFd.Get(), TIOCMGET, &bits) == 0 && !(bits & TIOCM_CTS);
}

void TtyDriver::Close() {
    if (!FFd.Valid()) return;
    FWatcher.reset();
    // Output that CTS holds is dropped, as the kernel drops it at the end of its closing wait:
    // the saved settings may have no flow control, and with them it would go out to a peer
    // that said it cannot take it (or, with flow control kept, the close would wait for it).
    if (ctsHoldsOutput()) Sys().Ioctl(FFd.Get(), TCFLSH, arg(TCOFLUSH));
    SetTtyAttr(FFd.Get(), FSaved);
    Sys().Ioctl(FFd.Get(), TIOCNXCL, nullptr);
    FFd.Reset(); // also releases the flock
}

} // namespace sarnel::win
