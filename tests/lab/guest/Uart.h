// The 16550's registers behind a guest tty, read directly from its I/O ports, to show what
// the driver made of the component's settings.
#pragma once

#include <cstdint>
#include <string>

namespace sarnel::lab {

class Uart {
public:
    // "ttyS1": its base port from sysfs; the process needs I/O permission for it (root).
    explicit Uart(const std::string& tty);
    bool Valid() const { return FBase != 0; }
    const std::string& Error() const { return FError; }
    unsigned Base() const { return FBase; }

    std::uint8_t LineControl() const;  // LCR: word length, stop bits, parity
    std::uint8_t ModemControl() const; // MCR: DTR bit 0, RTS bit 1
    std::uint8_t ModemStatus() const;  // MSR: CTS, DSR, RI, DCD in bits 4 to 7
    // The divisor latch, read with DLAB set for the moment it takes; only on an idle port.
    unsigned Divisor() const;

private:
    unsigned FBase = 0;
    std::string FError;
};

} // namespace sarnel::lab
