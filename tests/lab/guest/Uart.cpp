/*
 * Finds a tty's I/O base in sysfs, asks the kernel for access to its eight ports, and then reads
 * registers at fixed offsets from that base.
 */
#include "tests/lab/guest/Uart.h"

#include "tests/lab/guest/Report.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sys/io.h>

namespace sarnel::lab {

namespace {

constexpr unsigned kLcr = 3, kMcr = 4, kMsr = 6;
constexpr std::uint8_t kDlab = 0x80;

} // namespace

Uart::Uart(const std::string& tty) {
    std::ifstream in("/sys/class/tty/" + tty + "/port");
    unsigned long base = 0;
    // Above 0xfff8 the eight registers would run past the last I/O port, 0xffff.
    if (!(in >> std::hex >> base) || base == 0 || base > 0xfff8) {
        FError = "no I/O port for " + tty + " in sysfs";
        return;
    }
    if (::ioperm(base, 8, 1) != 0) {
        FError = "ioperm " + Hex(static_cast<unsigned>(base), 3) + ": " + std::strerror(errno);
        return;
    }
    // Set last, so that Valid() stays false after either failure.
    FBase = static_cast<unsigned>(base);
}

std::uint8_t Uart::LineControl() const {
    return ::inb(FBase + kLcr);
}

std::uint8_t Uart::ModemControl() const {
    return ::inb(FBase + kMcr);
}

std::uint8_t Uart::ModemStatus() const {
    return ::inb(FBase + kMsr);
}

unsigned Uart::Divisor() const {
    const std::uint8_t lcr = LineControl();
    ::outb(lcr | kDlab, FBase + kLcr);
    // While DLAB is set, offsets 0 and 1 hold the latch instead of the data and interrupt enable
    // registers. For 300 baud they read 0x80 and 1, which makes 384.
    const unsigned low = ::inb(FBase), high = ::inb(FBase + 1);
    ::outb(lcr, FBase + kLcr);
    return high << 8 | low;
}

} // namespace sarnel::lab
