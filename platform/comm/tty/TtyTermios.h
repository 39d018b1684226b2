// DCB to tty attributes: a pure translation, and the one get/set pair that touches a device.
#pragma once

#include "platform/comm/Comm.h"

namespace sarnel::win {

// The fields of the kernel's termios2, so that this header does not pull in either termios
// header (they conflict).
struct TtyAttr {
    unsigned IFlag;
    unsigned OFlag;
    unsigned CFlag;
    unsigned LFlag;
    unsigned char Line;
    unsigned char Cc[19];
    unsigned ISpeed;
    unsigned OSpeed;
};

// Raw mode with the DCB's line settings: a standard speed as its Bnnn constant, as
// cfsetospeed/cfsetispeed give it, so that stty and every tcgetattr reader see the rate; any
// other integer speed through BOTHER. Data bits, parity (mark
// and space where the kernel has CMSPAR), stop bits (1.5 is CSTOPB with 5 data bits),
// CRTSCTS for fOutxCtsFlow or RTS handshake, IXON/IXOFF with XonChar/XoffChar, INPCK for
// fParity, PARMRK when markErrors (so that errors and breaks arrive in-band), CLOCAL, CREAD,
// one byte per read without timer. Other fields of attr are kept.
void DcbToTtyAttr(const DCB& dcb, bool markErrors, TtyAttr& attr);

// The Bnnn constant of a standard speed, 0 for any other (which goes through BOTHER).
unsigned StandardSpeedCode(DWORD baud);

// What the device holds, laid over dcb: the speed, data bits, parity, stop bits, CTS flow
// (CRTSCTS: fOutxCtsFlow, with RTS handshake where the DCB asked for it) and XON/XOFF. A
// driver may have refused part of a setting silently (a pty keeps 8 data bits, no parity).
// The DCB's other fields have no termios form and stay as they are.
void TtyAttrToDcb(const TtyAttr& attr, DCB& dcb);

// Reads / writes the attributes of a tty (TCGETS2 / TCSETS2); 0 or an errno value.
int GetTtyAttr(int fd, TtyAttr& attr);
int SetTtyAttr(int fd, const TtyAttr& attr);

// Parser of in-band error marks (PARMRK): "\377\377" is 0xFF, "\377\0\0" a break,
// "\377\0" x a byte x received with a framing or parity error. Keeps its state across reads.
class MarkParser {
public:
    enum class Kind : unsigned char { Byte, Break, BadByte };
    // Calls emit(kind, byte) for each item of p[0..n).
    template <class Emit> void Feed(const unsigned char* p, unsigned long n, Emit&& emit) {
        for (unsigned long i = 0; i < n; ++i) {
            const unsigned char c = p[i];
            switch (FState) {
            case 0:
                if (c == 0xFF)
                    FState = 1;
                else
                    emit(Kind::Byte, c);
                break;
            case 1:
                if (c == 0xFF) {
                    emit(Kind::Byte, 0xFF);
                    FState = 0;
                } else if (c == 0) {
                    FState = 2;
                } else { // not a mark: pass both bytes on
                    emit(Kind::Byte, 0xFF);
                    emit(Kind::Byte, c);
                    FState = 0;
                }
                break;
            default:
                emit(c == 0 ? Kind::Break : Kind::BadByte, c);
                FState = 0;
                break;
            }
        }
    }

private:
    unsigned char FState = 0;
};

} // namespace sarnel::win
