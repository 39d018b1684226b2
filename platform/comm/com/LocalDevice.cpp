// Windows' local names: kernel32's COM ports, "COM7" or any other device name of the system's
// device namespace.
#include "platform/comm/com/ComDriver.h"
#include "platform/comm/com/ComSystem.h"
#include "platform/comm/core/DeviceName.h"
#include "platform/comm/core/LocalDevice.h"

#include <algorithm>

namespace sarnel::win {

namespace {

// Where the watcher's subscribers name a device of the system's device namespace.
constexpr const char* kDeviceNamespace = "\\\\.\\";

} // namespace

ResolvedName ResolveLocalName(std::string_view name) {
    // A separator or a colon would leave the device namespace for a file or a volume.
    if (name.find_first_of("\\/:*?\"<>|") != std::string_view::npos)
        return {NameKind::Invalid, {}, ERROR_INVALID_NAME};
    std::string device(name);
    std::transform(device.begin(), device.end(), device.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return {NameKind::Path, std::move(device), 0};
}

DeviceProbe ProbeLocalDevice(const std::string& name) {
    DeviceProbe probe;
    probe.Places.push_back({WatchPlace::Entry, kDeviceNamespace, name});
    probe.Error = com::ComDeviceExists(name) ? 0 : ERROR_FILE_NOT_FOUND;
    return probe;
}

bool LocalDeviceHasModemLines(const std::string&) {
    return true;
}

std::unique_ptr<Driver> OpenLocalDevice(const std::string& name, DWORD& error) {
    return ComDriver::Open(name, error);
}

} // namespace sarnel::win
