/*
 * Sets a serial port's line through the Win32 calls, then holds what GetCommState reads back
 * against what the UART's own registers show. A check opens the same tty twice over, as a Port for
 * the settings and as a Uart for the registers, collects its readings and mismatches in strings
 * while it loops, and reports a single verdict when the loop is done. The refused rates are tried
 * a second time through the TSarnel component, which needs the tty to itself and so comes after
 * the Port has closed.
 */
#include "serial/Sarnel.h"
#include "tests/lab/guest/Checks.h"
#include "tests/lab/guest/Report.h"
#include "tests/lab/guest/Uart.h"

#include <cmath>
#include <vector>

namespace sarnel::lab {

using namespace win;

namespace {

// A rate's divisor is this over the rate: 9600 gives 12, and 115200 gives 1, the fastest the UART
// can run.
constexpr unsigned kUartBase = 115200; // the 16550's clock over 16

// Indexed by the DCB's own values: NOPARITY 0 to SPACEPARITY 4 here, ONESTOPBIT 0 to TWOSTOPBITS 2
// in kStopText.
const char* const kParityLetter = "NOEMS";
const char* const kStopText[] = {"1", "1.5", "2"};

// Gives "8N1" for 8, NOPARITY, ONESTOPBIT. The indexes are not checked, so parity must be below 5
// and stop below 3; a read-back is reduced with % before it comes here.
std::string frameName(BYTE bits, BYTE parity, BYTE stop) {
    return std::to_string(bits) + kParityLetter[parity] + kStopText[stop];
}

// What the 16550's line control register holds for a frame. Without parity the even and
// stick parity bits mean nothing (the driver sets even parity unless it is asked for odd).
constexpr std::uint8_t kParityBits = 0x38;
// Bit 3 enables parity. With it clear, bits 3 to 5 are dropped, so 0x13 (8N1 with the even bit
// left set) compares as 0x03.
std::uint8_t lcrMeaning(std::uint8_t lcr) {
    return lcr & 0x08 ? lcr : lcr & ~kParityBits;
}
// Bits 0 and 1 hold the word length less 5. Bit 2 means 1.5 stop bits with 5 data bits and 2 with
// more, so both longer stops map to it. Example: 7E2 is 0x02 | 0x04 | 0x18 = 0x1e.
std::uint8_t expectedLcr(BYTE bits, BYTE parity, BYTE stop) {
    std::uint8_t lcr = static_cast<std::uint8_t>(bits - 5);
    if (stop != ONESTOPBIT) lcr |= 0x04;
    switch (parity) {
    case ODDPARITY:
        return lcr | 0x08;
    case EVENPARITY:
        return lcr | 0x18;
    case MARKPARITY:
        return lcr | 0x28;
    case SPACEPARITY:
        return lcr | 0x38;
    default:
        return lcr;
    }
}

// Starts from the port's present DCB, so that flow control and the other fields stay as they are
// and only these four change. error is written on failure alone; after a success it still holds
// what the caller put there.
bool setState(HANDLE h, DWORD baud, BYTE bits, BYTE parity, BYTE stop, DWORD& error) {
    DCB d{};
    d.DCBlength = sizeof d;
    if (!GetCommState(h, &d)) return error = GetLastError(), false;
    d.BaudRate = baud;
    d.ByteSize = bits;
    d.Parity = parity;
    d.StopBits = stop;
    if (!SetCommState(h, &d)) return error = GetLastError(), false;
    return true;
}

} // namespace

// Share mode 0 asks for the tty exclusively, so a Port has to be closed before the same tty is
// opened again. A failed open does not throw: Valid() turns false and FError keeps the reason.
Port::Port(const std::string& tty)
    : FHandle(CreateFileA(("/dev/" + tty).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr)) {
    if (!Valid()) FError = "cannot open /dev/" + tty + ": " + ErrorText(GetLastError());
}

Port::~Port() {
    Close();
}

// The handle is forgotten even if CloseHandle fails, so the destructor after an explicit Close
// finds nothing left to do. Closing a port that is not open counts as success.
bool Port::Close() {
    if (!Valid()) return true;
    const BOOL ok = CloseHandle(FHandle);
    FHandle = INVALID_HANDLE_VALUE;
    return ok;
}

// Codes without a name here still come out, as their number: 31 gives "error 31".
std::string ErrorText(DWORD error) {
    switch (error) {
    case ERROR_SUCCESS:
        return "success";
    case ERROR_INVALID_PARAMETER:
        return "ERROR_INVALID_PARAMETER";
    case ERROR_IO_PENDING:
        return "ERROR_IO_PENDING";
    case ERROR_IO_INCOMPLETE:
        return "ERROR_IO_INCOMPLETE";
    case ERROR_OPERATION_ABORTED:
        return "ERROR_OPERATION_ABORTED";
    case ERROR_ACCESS_DENIED:
        return "ERROR_ACCESS_DENIED";
    case ERROR_FILE_NOT_FOUND:
        return "ERROR_FILE_NOT_FOUND";
    default:
        return "error " + std::to_string(error);
    }
}

// Reports both line-frames and line-rates even when the port cannot be opened, so that neither
// verdict goes missing. The Uart works on I/O ports and not on the tty, which lets it read the
// registers while the Port is open.
void CheckLineSettings(const std::string& tty) {
    Uart uart(tty);
    Port port(tty);
    if (!uart.Valid() || !port.Valid()) {
        const std::string why = uart.Valid() ? port.OpenError() : uart.Error();
        Check("line-frames", false, why);
        Check("line-rates", false, why);
        return;
    }
    // Frames: 5 to 8 data bits, each parity, the stop bits the UART has for that size (1.5
    // only with 5 data bits, 2 only with more); the two it has not are refused.
    std::string bad, lcrs;
    int frames = 0;
    for (BYTE bits = 5; bits <= 8; ++bits) {
        for (BYTE parity = NOPARITY; parity <= SPACEPARITY; ++parity) {
            for (BYTE stop : {ONESTOPBIT, ONE5STOPBITS, TWOSTOPBITS}) {
                const std::string name = frameName(bits, parity, stop);
                // One stop bit goes with any size. For the other two, both comparisons must agree:
                // 5 bits with 1.5 is true == true, 8 bits with 2 is false == false, while 8 with
                // 1.5 and 5 with 2 disagree. That allows 40 of the 60 combinations.
                const bool allowed = stop == ONESTOPBIT || (stop == ONE5STOPBITS) == (bits == 5);
                DWORD error = 0;
                const bool set = setState(port.Get(), 9600, bits, parity, stop, error);
                if (!allowed) {
                    // A refusal counts only with this error code. If the frame was accepted, error
                    // is still 0 and the text reads "not-refused(success)".
                    if (set || error != ERROR_INVALID_PARAMETER)
                        bad += " " + name + ":not-refused(" + ErrorText(error) + ")";
                    continue;
                }
                ++frames;
                if (!set) {
                    bad += " " + name + ":" + ErrorText(error);
                    continue;
                }
                // Zeroed first, so that a GetCommState that fills nothing in leaves ByteSize 0,
                // which matches no frame and is listed as bad.
                DCB r{};
                r.DCBlength = sizeof r;
                GetCommState(port.Get(), &r);
                const std::uint8_t lcr = uart.LineControl();
                lcrs += " " + name + "=" + Hex(lcr);
                if (r.ByteSize != bits || r.Parity != parity || r.StopBits != stop)
                    bad += " " + name + ":read-back-" +
                           frameName(r.ByteSize, r.Parity % 5, r.StopBits % 3);
                if (lcrMeaning(lcr) != expectedLcr(bits, parity, stop))
                    bad += " " + name + ":lcr=" + Hex(lcr) + "/want " +
                           Hex(expectedLcr(bits, parity, stop));
            }
        }
    }
    Info("line-frames", "LCR" + lcrs);
    Check("line-frames", bad.empty(),
          bad.empty() ? std::to_string(frames) + " frames read back and in the LCR" : bad);

    // Rates: the component's list up to the UART's base, and a rate of its own (23040 is the
    // base over 5). The divisor latch shows the rate the UART runs at.
    const std::vector<DWORD> rates{110,   300,   600,   1200,  2400,  4800,   9600,
                                   14400, 19200, 38400, 56000, 57600, 115200, 23040};
    std::string readings;
    // The string is shared with the frames above; without this their mismatches would fail the
    // rates too.
    bad.clear();
    for (DWORD rate : rates) {
        DWORD error = 0;
        if (!setState(port.Get(), rate, 8, NOPARITY, ONESTOPBIT, error)) {
            bad += " " + std::to_string(rate) + ":" + ErrorText(error);
            continue;
        }
        DCB r{};
        r.DCBlength = sizeof r;
        GetCommState(port.Get(), &r);
        const unsigned divisor = uart.Divisor();
        // Rounded to the nearest divisor, as not every rate divides the base: 56000 gives 2.06, so
        // 2, and 110 gives 1047.3, so 1047. The read-back must still name the rate asked for, even
        // where the UART runs slightly off it.
        const unsigned want = static_cast<unsigned>(std::lround(double(kUartBase) / rate));
        readings += " " + std::to_string(rate) + ":" + std::to_string(r.BaudRate) + "/div" +
                    std::to_string(divisor);
        if (r.BaudRate != rate)
            bad += " " + std::to_string(rate) + ":read-back-" + std::to_string(r.BaudRate);
        if (divisor != want)
            bad += " " + std::to_string(rate) + ":divisor-" + std::to_string(divisor) + "/want " +
                   std::to_string(want);
    }
    Info("line-rates", "asked:read-back/divisor" + readings);
    // A rate the UART can only come near: the driver takes the nearest divisor and the
    // read-back names the rate asked for (MIDI's 31250 runs at 28800 here).
    {
        DWORD error = 0;
        // Goes out through Info alone, so neither outcome touches the line-rates verdict. 115200 /
        // 31250 is 3.69, hence divisor 4.
        if (setState(port.Get(), 31250, 8, NOPARITY, ONESTOPBIT, error)) {
            DCB r{};
            r.DCBlength = sizeof r;
            GetCommState(port.Get(), &r);
            const unsigned divisor = uart.Divisor();
            Info("line-rate-near", "31250: read-back " + std::to_string(r.BaudRate) + ", divisor " +
                                       std::to_string(divisor) + ", the UART runs at " +
                                       std::to_string(kUartBase / divisor));
        } else {
            Info("line-rate-near", "31250: " + ErrorText(error));
        }
    }
    Check("line-rates", bad.empty(),
          bad.empty() ? std::to_string(rates.size()) + " rates read back, divisors match" : bad);
}

void CheckRefusedRate(const std::string& tty) {
    // Through the API: refused, and the device keeps the rate it had.
    {
        Port port(tty);
        if (!port.Valid()) return Check("refused-rate-api", false, port.OpenError());
        DWORD error = 0;
        // The rate that must survive each refusal; its divisor, 115200 / 19200 = 6, is what the
        // register has to show afterwards.
        setState(port.Get(), 19200, 8, NOPARITY, ONESTOPBIT, error);
        std::string detail;
        bool ok = true;
        // All four lie above 115200, which the UART reaches with divisor 1.
        for (DWORD rate : {250000u, 128000u, 256000u, 230400u}) {
            const bool set = setState(port.Get(), rate, 8, NOPARITY, ONESTOPBIT, error);
            DCB r{};
            r.DCBlength = sizeof r;
            GetCommState(port.Get(), &r);
            const unsigned divisor = Uart(tty).Divisor();
            detail += " " + std::to_string(rate) + ":" + (set ? "kept" : ErrorText(error)) +
                      ",read-back " + std::to_string(r.BaudRate) + ",div" + std::to_string(divisor);
            // Either refused with the old rate in force, or the read-back names the rate the
            // UART runs at.
            const bool honest =
                set ? r.BaudRate == kUartBase / divisor : r.BaudRate == 19200 && divisor == 6;
            // An accepted rate passes only if the UART truly runs at it: 230400 kept with divisor
            // 1 fails, since 115200 / 1 is not 230400.
            ok = ok && honest;
        }
        Check("refused-rate-api", ok, detail);
    }
    // Through the component: the open port's settings stay what the device holds.
    TSarnel com;
    com.SetPort("/dev/" + tty);
    com.SetBaudRate(br19200);
    try {
        com.OpenPort();
    } catch (const std::exception& e) {
        return Check("refused-rate-component", false, std::string("open: ") + e.what());
    }
    std::string detail;
    bool ok = true;
    for (TBaudRate rate : {brCustom, br256000}) {
        std::string what;
        try {
            // The custom value goes in before brCustom selects it. Either call may be the one that
            // throws, and both count as the refusal.
            if (rate == brCustom) com.SetCustomBaudRate(250000);
            com.SetBaudRate(rate);
            what = "accepted";
        } catch (const std::exception& e) {
            what = std::string("refused (") + e.what() + ")";
        }
        // Without settings from the device the rate becomes -1, which can never equal 19200, so
        // the check fails and the detail shows why.
        const auto held = com.DeviceLineSettings();
        const int device = held ? held->BaudRate : -1;
        detail += std::string(" ") + (rate == brCustom ? "250000" : "256000") + ":" + what +
                  ",device " + std::to_string(device) + ";";
        // Stricter than the API part: here the component has to refuse, and an accepted rate fails
        // whatever the device reports.
        ok = ok && device == 19200 && what != "accepted";
        // Back to the baseline, so that the second rate is also tried from 19200.
        com.SetBaudRate(br19200);
    }
    com.ClosePort();
    Check("refused-rate-component", ok, detail);
}

} // namespace sarnel::lab
