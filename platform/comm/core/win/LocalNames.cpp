// Windows' local names: devices of kernel32's device namespace, "COM7" or any other name there.
#include "platform/comm/core/LocalNames.h"

#include "platform/comm/com/ComSystem.h"

#include <algorithm>

namespace sarnel::win {

namespace {

// Where the watcher's subscribers name a device of the system's device namespace: the
// system's notifications concern every name in it.
constexpr const char* kDeviceNamespace = "\\\\.\\";

} // namespace

std::string LocalDeviceName(std::string_view name) {
    // The namespace's names do not tell letter cases apart: one spelling for one port.
    std::string device(name);
    std::transform(device.begin(), device.end(), device.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return device;
}

void ProbeLocalDevice(const std::string& device, DeviceProbe& probe) {
    if (!com::PlainDeviceName(device)) {
        probe.Error = ERROR_INVALID_NAME;
        return;
    }
    probe.Places.push_back({WatchPlace::Entry, kDeviceNamespace, device});
    probe.Error = com::ComDeviceExists(device) ? 0 : ERROR_FILE_NOT_FOUND;
}

} // namespace sarnel::win
