/*
 * Looks at a device's node, without opening it, to tell a pseudo-terminal from other devices.
 */
#include "tools/plugtest/WireTest.h"

#include "platform/comm/core/DeviceName.h"

#include <sys/stat.h>

namespace sarnel::plugtest {

bool LocalPortHasModemLines(const std::string& Device) {
    struct stat St {};
    // A node that cannot be examined, or is no character device, counts as having lines.
    if (stat(Device.c_str(), &St) != 0 || !S_ISCHR(St.st_mode)) return true;
    return !win::PtySlaveNode(St.st_rdev);
}

} // namespace sarnel::plugtest
