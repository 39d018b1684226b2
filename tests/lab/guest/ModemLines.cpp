/*
 * Switches DTR and RTS by way of the DCB and of EscapeCommFunction, reading the UART's modem
 * control register after each step, then compares GetCommModemStatus with the modem status
 * register on both ports. Everything feeds one modem-lines verdict. The output steps keep their
 * Port in a block of its own, because statusMatches opens the same tty again.
 */
#include "tests/lab/guest/Checks.h"
#include "tests/lab/guest/Report.h"
#include "tests/lab/guest/Uart.h"

namespace sarnel::lab {

using namespace win;

namespace {

constexpr std::uint8_t kDtr = 0x01, kRts = 0x02;
// The MS_ flags sit at the register's own bit positions, so the masked value compares directly.
// The low four bits only record changes and are dropped: 0xbb becomes 0xb0.
constexpr DWORD kLines = MS_CTS_ON | MS_DSR_ON | MS_RING_ON | MS_RLSD_ON; // MSR bits 4 to 7

// GetCommModemStatus beside the UART's modem status register.
bool statusMatches(const std::string& tty, std::string& detail) {
    Port port(tty);
    Uart uart(tty);
    if (!port.Valid() || !uart.Valid()) {
        detail += " " + tty + ": " + (port.Valid() ? uart.Error() : port.OpenError());
        return false;
    }
    DWORD status = 0;
    const BOOL got = GetCommModemStatus(port.Get(), &status);
    const unsigned msr = uart.ModemStatus();
    detail += " " + tty + ": status " + Hex(status) + " MSR " + Hex(msr) + ";";
    return got && status == (msr & kLines);
}

} // namespace

void CheckModemLines(const std::string& tty, const std::string& noLinesTty) {
    std::string detail;
    bool ok = true;
    {
        Port port(tty);
        Uart uart(tty);
        if (!port.Valid() || !uart.Valid())
            return Check("modem-lines", false, port.Valid() ? uart.Error() : port.OpenError());
        // Masks out the register's other bits, such as OUT2, which are not under test.
        auto mcr = [&] { return uart.ModemControl() & (kDtr | kRts); };
        DCB d{};
        d.DCBlength = sizeof d;
        GetCommState(port.Get(), &d);
        // Each control field is wider than one bit, so it is cleared before the new mode goes in.
        // Both lines start low, giving the steps below a known state.
        d.Flags = (d.Flags & ~(DCB_fDtrControlMask | DCB_fRtsControlMask)) |
                  DCB_DTR_CONTROL_DISABLE | DCB_RTS_CONTROL_DISABLE;
        SetCommState(port.Get(), &d);
        struct Step {
            const char* Name;
            DWORD Function;
            int Want;
        };
        detail += "MCR:";
        const int off = mcr();
        detail += " DCB-off=" + Hex(off);
        ok = off == 0;
        // Want covers both lines, although each step moves one: 01, 03, 02, 00 also proves that
        // the other line was left alone.
        for (const Step& s : {Step{"SETDTR", SETDTR, kDtr}, Step{"SETRTS", SETRTS, kDtr | kRts},
                              Step{"CLRDTR", CLRDTR, kRts}, Step{"CLRRTS", CLRRTS, 0}}) {
            EscapeCommFunction(port.Get(), s.Function);
            const int now = mcr();
            detail += std::string(" ") + s.Name + "=" + Hex(now);
            ok = ok && now == s.Want;
        }
        d.Flags = (d.Flags & ~(DCB_fDtrControlMask | DCB_fRtsControlMask)) |
                  DCB_DTR_CONTROL_ENABLE | DCB_RTS_CONTROL_ENABLE;
        SetCommState(port.Get(), &d);
        const int on = mcr();
        detail += " DCB-on=" + Hex(on) + ";";
        ok = ok && on == (kDtr | kRts);
    }
    // The call stands left of && so that both ports are read and described even after an earlier
    // failure.
    ok = statusMatches(tty, detail) && ok;
    ok = statusMatches(noLinesTty, detail) && ok;
    Check("modem-lines", ok, detail);
}

} // namespace sarnel::lab
