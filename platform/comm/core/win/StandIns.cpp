// Stand-ins for the Windows build until its own network driver lands: remote names fail to
// open with a clear number. Each part goes when its real file comes.
#include "platform/comm/core/Drivers.h"

namespace sarnel::win {

std::unique_ptr<Driver> OpenRemoteDriver(const RemoteAddress&, DWORD& error) {
    error = ERROR_NOT_SUPPORTED;
    return nullptr;
}

} // namespace sarnel::win
