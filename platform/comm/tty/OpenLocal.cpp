/*
 * Opens a local port as a TtyDriver; on null, error says why.
 */
#include "platform/comm/core/Drivers.h"
#include "platform/comm/tty/TtyDriver.h"

namespace sarnel::win {

std::unique_ptr<Driver> OpenLocalDriver(const std::string& path, DWORD& error) {
    return TtyDriver::Open(path, error);
}

} // namespace sarnel::win
