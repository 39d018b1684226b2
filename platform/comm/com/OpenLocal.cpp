#include "platform/comm/com/ComDriver.h"
#include "platform/comm/core/Drivers.h"

namespace sarnel::win {

std::unique_ptr<Driver> OpenLocalDriver(const std::string& path, DWORD& error) {
    return ComDriver::Open(path, error);
}

} // namespace sarnel::win
