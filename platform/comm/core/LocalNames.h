// What a local name (neither the simulated plug nor a remote port) stands for on this system,
// and whether its device is there; one file per system (posix/, win/).
#pragma once

#include "platform/comm/core/DeviceName.h"

#include <string>
#include <string_view>

namespace sarnel::win {

// The device a local name opens: on POSIX a path ("/..." as it is, other names under /dev).
std::string LocalDeviceName(std::string_view name);
// ProbeDeviceName for a local device: fills the probe's error, identity and places.
void ProbeLocalDevice(const std::string& device, DeviceProbe& probe);

} // namespace sarnel::win
