// The tty driver: a real serial device or a pseudo-terminal, opened exclusively and
// non-blocking. Received data is read by whichever thread drives the device; modem-line
// changes come from a helper thread blocked in TIOCMIWAIT, the only blocking call involved,
// on devices that have modem lines.
#pragma once

#include "platform/comm/core/Driver.h"
#include "platform/comm/core/Fd.h"
#include "platform/comm/tty/TtyTermios.h"

#include <memory>
#include <string>

namespace sarnel::win {

class LineWatcher;

class TtyDriver final : public Driver {
public:
    // Opens path; on failure returns null and sets error (a Win32 number).
    static std::unique_ptr<TtyDriver> Open(const std::string& path, DWORD& error);
    ~TtyDriver() override;

    DWORD Configure(const DCB& dcb) override;
    DWORD ReadBack(DCB& dcb) override;
    DWORD ModemStatus(DWORD& status) override;
    DWORD Escape(DWORD function) override;
    DWORD Transmit(const std::uint8_t* p, std::size_t n, std::size_t& accepted,
                   TimePoint now) override;
    DWORD Pump(DriverSink& sink, TimePoint now, bool fresh) override;
    void WaitResult(unsigned reported) override;
    std::size_t OutQueue() override;
    void Purge(bool tx, bool rx) override;
    TimePoint Deadline() override;
    void WaitSources(bool wantInput, bool wantOutput, DWORD waitMask,
                     std::vector<WaitSource>& sources) override;
    void Close() override;

private:
    TtyDriver() = default;
    void deliver(DriverSink& sink, const std::uint8_t* p, std::size_t n);
    void checkLines(DriverSink& sink);
    bool counters(struct TtyCounts& c) const;
    int setModemBits(int bits, bool on);
    Clock::duration frameTime() const;
    // Flow control on CTS is set and CTS is off: what the kernel queue holds cannot leave.
    bool ctsHoldsOutput();

    Fd FFd;
    TtyAttr FSaved{};
    bool FHasModem = false;
    bool FHasCounters = false;
    bool FRs485 = false;
    DCB FDcb{};
    MarkParser FParser;
    DWORD FLines = 0;
    std::uint32_t FCounts[8] = {}; // cts, dsr, rng, dcd, frame, parity, overrun, brk
    bool FInReady = false;         // the wait reported input (or a hang-up) not yet read
    bool FOutFull = false;         // the kernel took less than offered; wait until it takes more
    bool FOutEmpty = true;         // TIOCOUTQ read 0 and nothing was written since
    bool FTxBusy = false;
    TimePoint FTxCheck = TimePoint::max();
    Clock::duration FTxBackoff{};
    // A read or a write runs without the device's lock (DriverSink::ReleaseLock), one of each
    // at a time; a write sends from FOutBuffer, a copy, since the caller's buffer is theirs
    // again as soon as the write ends, which another thread may decide meanwhile.
    bool FReading = false;
    bool FWriting = false;
    std::unique_ptr<LineWatcher> FWatcher;
    std::vector<std::uint8_t> FBuffer;
    std::vector<std::uint8_t> FOutBuffer;
};

} // namespace sarnel::win
