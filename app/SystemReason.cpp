/*
 * Formats an errno value through the GNU strerror_r, whose result may lie outside Buf.
 */
#include "app/SystemReason.h"

#include <cstring>

namespace sarnel {

std::string SystemReason(int Errno) {
    char Buf[256];
    const char* Text = strerror_r(Errno, Buf, sizeof Buf);
    return std::string(Text) + " (errno " + std::to_string(Errno) + ")";
}

} // namespace sarnel
