/*
 * Words errno and resolver codes through the C library's own message functions.
 */
#include "serial/SystemText.h"

#include <cstring>
#include <netdb.h>

namespace sarnel {

std::string ErrnoText(int Errno) {
    char Buf[256];
    // The GNU form may return text outside Buf, so its result is copied.
    return strerror_r(Errno, Buf, sizeof Buf);
}

std::string LookupFailureText(int Code) {
    return gai_strerror(Code);
}

std::string SystemErrorText(int Code) {
    return ErrnoText(Code) + " (errno " + std::to_string(Code) + ")";
}

} // namespace sarnel
