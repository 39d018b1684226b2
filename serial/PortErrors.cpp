// The errors a port raises name it, so that a program with several ports (and its user) can
// tell which one failed.
#include "platform/comm/Comm.h"
#include "platform/i18n/Catalog.h"
#include "serial/CustomSarnel.h"

namespace sarnel {

ESarnel TCustomSarnel::DeviceError(int Code, int SystemError) const {
    TFailureSite Site{FPort, {}};
    // The system would say "Bad file descriptor": true, but not what the user needs to hear.
    if (FDeviceHandle == win::INVALID_HANDLE_VALUE &&
        SystemError == static_cast<int>(win::ERROR_INVALID_HANDLE))
        Site.Reason = Translate("the port is not open");
    return ESarnel(Code, SystemError, Site);
}

ESarnel TCustomSarnel::PortError(int Code) const {
    return ESarnel(Code, TFailureSite{FPort, {}});
}

} // namespace sarnel
