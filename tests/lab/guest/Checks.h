// The lab's checks, each on the guest's UARTs through the component; each reports its verdict
// with Check and its readings with Info.
#pragma once

#include "platform/comm/Comm.h"

#include <string>

namespace sarnel::lab {

// Every frame and rate the component can set reaches the 8250 driver and its UART.
void CheckLineSettings(const std::string& tty);
// A rate above the UART's base is refused, never kept as asked.
void CheckRefusedRate(const std::string& tty);
// A break the host sends arrives as EV_BREAK with CE_BREAK, and as OnBreak, in its place
// among the data.
void CheckBreak(const std::string& tty);
// With CTS off, output stays held and counted; a purge or a close ends the held write.
void CheckHeldOutput(const std::string& tty);
// DTR and RTS reach the modem control register; the modem status comes from the driver.
void CheckModemLines(const std::string& tty, const std::string& noLinesTty);

// An open port through the Win32-style API, closed on every path out.
class Port {
public:
    explicit Port(const std::string& tty);
    ~Port();
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
    bool Valid() const { return FHandle != win::INVALID_HANDLE_VALUE; }
    win::HANDLE Get() const { return FHandle; }
    // Closes now; false when CloseHandle failed.
    bool Close();
    const std::string& OpenError() const { return FError; }

private:
    win::HANDLE FHandle;
    std::string FError;
};

// The name of a Win32 error, or its number.
std::string ErrorText(win::DWORD error);

} // namespace sarnel::lab
