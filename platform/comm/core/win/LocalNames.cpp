// Stand-in until the kernel32 COM driver's names land: a local name is taken as it is, and
// its device as there (the open tells).
#include "platform/comm/core/LocalNames.h"

namespace sarnel::win {

std::string LocalDeviceName(std::string_view name) {
    return std::string(name);
}

void ProbeLocalDevice(const std::string&, DeviceProbe& probe) {
    probe.Error = 0;
}

} // namespace sarnel::win
