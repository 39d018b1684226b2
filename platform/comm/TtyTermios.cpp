/*
 * Turns a DCB into raw-mode terminal attributes and moves such attributes to and from the kernel
 * by ioctl. DcbToTtyAttr edits an existing TtyAttr, so it is meant to work on one filled by
 * GetTtyAttr before SetTtyAttr applies it.
 */
#include "platform/comm/TtyTermios.h"

#include "platform/comm/Syscalls.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <cstring>

namespace sarnel::win {

// GetTtyAttr and SetTtyAttr copy one type over the other byte by byte.
static_assert(sizeof(TtyAttr) == sizeof(termios2), "TtyAttr mirrors termios2");
static_assert(sizeof(TtyAttr::Cc) == NCCS, "TtyAttr mirrors termios2");

void DcbToTtyAttr(const DCB& dcb, bool markErrors, TtyAttr& a) {
    a.IFlag &= ~unsigned(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                         IXANY | INPCK | IGNPAR | IUCLC | IMAXBEL);
    if (dcb.Flags & DCB_fParity) a.IFlag |= INPCK;
    if (markErrors) a.IFlag |= PARMRK;
    if (dcb.Flags & DCB_fOutX) a.IFlag |= IXON;
    if (dcb.Flags & DCB_fInX) a.IFlag |= IXOFF;
    a.OFlag = 0;
    a.LFlag = 0;

    unsigned c = a.CFlag;
    // Without HUPCL, closing the port does not drop the modem lines.
    c &= ~unsigned(CBAUD | (CBAUD << IBSHIFT) | CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS | HUPCL);
#ifdef CMSPAR
    c &= ~unsigned(CMSPAR);
#endif
    // BOTHER takes the rate as a plain number from OSpeed, so 250000 works without a B constant;
    // CLOCAL ignores carrier.
    c |= BOTHER | CREAD | CLOCAL; // input speed B0: the same as the output speed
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
    // Termios has no setting for one and a half, so it shares the bit with two.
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
        // With CMSPAR, PARODD selects mark and its absence space.
        c |= PARENB | PARODD | CMSPAR;
        break;
    case SPACEPARITY:
        c |= PARENB | CMSPAR;
        break;
#endif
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

int GetTtyAttr(int fd, TtyAttr& attr) {
    termios2 t{};
    if (Sys().Ioctl(fd, TCGETS2, &t) != 0) return errno;
    std::memcpy(&attr, &t, sizeof t);
    return 0;
}

int SetTtyAttr(int fd, const TtyAttr& attr) {
    termios2 t;
    std::memcpy(&t, &attr, sizeof t);
    // TCSETS2 applies at once, without waiting for output to drain.
    if (Sys().Ioctl(fd, TCSETS2, &t) != 0) return errno;
    return 0;
}

} // namespace sarnel::win
