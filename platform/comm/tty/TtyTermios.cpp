/*
 * Translates between a DCB and the kernel's termios2 settings in both directions, and reads or
 * writes those settings on an open descriptor. DcbToTtyAttr edits attributes in place, so they are
 * meant to be filled first, as GetTtyAttr does, and then handed to SetTtyAttr. TtyAttrToDcb runs
 * the other way and consults the DCB's old values wherever termios cannot express a distinction.
 * Both directions share one speed table.
 */
#include "platform/comm/tty/TtyTermios.h"

#include "platform/comm/tty/Syscalls.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <cstring>

namespace sarnel::win {

// GetTtyAttr and SetTtyAttr copy the whole struct with memcpy, so a size mismatch would overrun
// one side or leave part of it unset.
static_assert(sizeof(TtyAttr) == sizeof(termios2), "TtyAttr mirrors termios2");
static_assert(sizeof(TtyAttr::Cc) == NCCS, "TtyAttr mirrors termios2");

namespace {

struct SpeedCode {
    DWORD Baud;
    unsigned Code;
};

constexpr SpeedCode kSpeeds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

} // namespace

unsigned StandardSpeedCode(DWORD baud) {
    for (const SpeedCode& s : kSpeeds)
        if (s.Baud == baud) return s.Code;
    // No entry in the table has code 0, so 0 can only mean that the rate was not found.
    return 0;
}

void DcbToTtyAttr(const DCB& dcb, bool markErrors, TtyAttr& a) {
    // ISTRIP has to go along with the rest: it would cut 0xFF to seven bits and break the marks
    // that PARMRK puts in the data.
    a.IFlag &= ~unsigned(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                         IXANY | INPCK | IGNPAR | IUCLC | IMAXBEL);
    if (dcb.Flags & DCB_fParity) a.IFlag |= INPCK;
    if (markErrors) a.IFlag |= PARMRK;
    if (dcb.Flags & DCB_fOutX) a.IFlag |= IXON;
    if (dcb.Flags & DCB_fInX) a.IFlag |= IXOFF;
    a.OFlag = 0;
    a.LFlag = 0;

    unsigned c = a.CFlag;
    // The old speed, size and parity bits must be cleared before new ones are ORed in, or two
    // codes would merge into a third. Clearing HUPCL keeps the last close from dropping the modem
    // lines.
    c &= ~unsigned(CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | HUPCL);
#ifdef CMSPAR
    c &= ~unsigned(CMSPAR);
#endif
    // The input speed gets the same code, as cfsetispeed gives it.
    const unsigned code = StandardSpeedCode(dcb.BaudRate);
    // For example, 250000 is not in the table, so BOTHER is set and the rate travels as a number
    // in OSpeed and ISpeed.
    const unsigned speed = code ? code : unsigned(BOTHER);
    c |= speed | (speed << IBSHIFT) | CREAD | CLOCAL;
    switch (dcb.ByteSize) {
    case 5:
        c |= CS5;
        break;
    case 6:
        c |= CS6;
        break;
    case 7:
        c |= CS7;
        break;
    default:
        c |= CS8;
        break;
    }
    if (dcb.StopBits != ONESTOPBIT) c |= CSTOPB;
    switch (dcb.Parity) {
    case ODDPARITY:
        c |= PARENB | PARODD;
        break;
    case EVENPARITY:
        c |= PARENB;
        break;
#ifdef CMSPAR
    case MARKPARITY:
        c |= PARENB | PARODD | CMSPAR;
        break;
    case SPACEPARITY:
        c |= PARENB | CMSPAR;
        break;
#endif
    // No parity, and also mark and space where CMSPAR is not defined.
    default:
        break;
    }
    if ((dcb.Flags & DCB_fOutxCtsFlow) ||
        (dcb.Flags & DCB_fRtsControlMask) == DCB_RTS_CONTROL_HANDSHAKE)
        c |= CRTSCTS;
    a.CFlag = c;
    a.OSpeed = a.ISpeed = dcb.BaudRate;
    a.Cc[VMIN] = 1; // with O_NONBLOCK an empty queue then reads as EAGAIN, and 0 as hang-up
    a.Cc[VTIME] = 0;
    a.Cc[VSTART] = static_cast<unsigned char>(dcb.XonChar);
    a.Cc[VSTOP] = static_cast<unsigned char>(dcb.XoffChar);
}

void TtyAttrToDcb(const TtyAttr& a, DCB& dcb) {
    const unsigned code = a.CFlag & CBAUD;
    // A code that is not in the table leaves BaudRate as the caller had it.
    if (code != BOTHER)
        for (const SpeedCode& s : kSpeeds)
            if (s.Code == code) dcb.BaudRate = s.Baud;
    if (code == BOTHER && a.OSpeed) dcb.BaudRate = a.OSpeed;
    switch (a.CFlag & CSIZE) {
    case CS5:
        dcb.ByteSize = 5;
        break;
    case CS6:
        dcb.ByteSize = 6;
        break;
    case CS7:
        dcb.ByteSize = 7;
        break;
    default:
        dcb.ByteSize = 8;
        break;
    }
    const bool odd = a.CFlag & PARODD;
    dcb.Parity = !(a.CFlag & PARENB) ? NOPARITY : odd ? ODDPARITY : EVENPARITY;
#ifdef CMSPAR
    if ((a.CFlag & PARENB) && (a.CFlag & CMSPAR)) dcb.Parity = odd ? MARKPARITY : SPACEPARITY;
#endif
    // CSTOPB alone cannot tell 1.5 from 2 stop bits. With CS5 a DCB that already said 1.5 keeps
    // it; with CS8 the same DCB becomes 2. ByteSize must therefore be set before this.
    if (!(a.CFlag & CSTOPB))
        dcb.StopBits = ONESTOPBIT;
    else
        dcb.StopBits =
            dcb.ByteSize == 5 && dcb.StopBits == ONE5STOPBITS ? ONE5STOPBITS : TWOSTOPBITS;
    const DWORD rts = dcb.Flags & DCB_fRtsControlMask;
    if (a.CFlag & CRTSCTS) {
        if (rts != DCB_RTS_CONTROL_HANDSHAKE) dcb.Flags |= DCB_fOutxCtsFlow;
    } else {
        dcb.Flags &= ~DCB_fOutxCtsFlow;
        // The device did not keep the handshake, so RTS is reported as plainly enabled.
        if (rts == DCB_RTS_CONTROL_HANDSHAKE)
            dcb.Flags = (dcb.Flags & ~DCB_fRtsControlMask) | DCB_RTS_CONTROL_ENABLE;
    }
    dcb.Flags &= ~(DCB_fOutX | DCB_fInX);
    if (a.IFlag & IXON) dcb.Flags |= DCB_fOutX;
    if (a.IFlag & IXOFF) dcb.Flags |= DCB_fInX;
    dcb.XonChar = static_cast<char>(a.Cc[VSTART]);
    dcb.XoffChar = static_cast<char>(a.Cc[VSTOP]);
}

int GetTtyAttr(int fd, TtyAttr& attr) {
    termios2 t{};
    if (Sys().Ioctl(fd, TCGETS2, &t) != 0) return errno;
    std::memcpy(&attr, &t, sizeof t);
    return 0;
}

int SetTtyAttr(int fd, const TtyAttr& attr) {
    termios2 t;
    std::memcpy(&t, &attr, sizeof t);
    // TCSETS2 applies the settings at once, without waiting for queued output to drain.
    if (Sys().Ioctl(fd, TCSETS2, &t) != 0) return errno;
    return 0;
}

} // namespace sarnel::win
