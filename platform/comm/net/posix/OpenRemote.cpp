/*
 * Opens a remote port by handing address and error on to NetDriver::Open.
 */
#include "platform/comm/core/Drivers.h"
#include "platform/comm/net/NetDriver.h"

namespace sarnel::win {

std::unique_ptr<Driver> OpenRemoteDriver(const RemoteAddress& address, DWORD& error) {
    return NetDriver::Open(address, error);
}

} // namespace sarnel::win
