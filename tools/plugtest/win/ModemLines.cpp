#include "tools/plugtest/WireTest.h"

namespace sarnel::plugtest {

// A COM port says nothing of what is behind it without being opened: its lines are taken as
// there (--wires skip leaves them out where they are not, as on a COM port that Wine maps to a
// pty).
bool LocalPortHasModemLines(const std::string&) {
    return true;
}

} // namespace sarnel::plugtest
