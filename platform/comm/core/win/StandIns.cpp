// Stand-ins for the Windows build until its own COM driver, network driver and device watcher
// land: local and remote names fail to open with a clear number, and the watcher calls no one.
// Each part goes when its real file comes.
#include "platform/comm/core/Drivers.h"
#include "platform/comm/watch/DeviceWatch.h"

namespace sarnel::win {

std::unique_ptr<Driver> OpenLocalDriver(const std::string&, DWORD& error) {
    error = ERROR_FILE_NOT_FOUND;
    return nullptr;
}

std::unique_ptr<Driver> OpenRemoteDriver(const RemoteAddress&, DWORD& error) {
    error = ERROR_NOT_SUPPORTED;
    return nullptr;
}

DeviceSubscription::~DeviceSubscription() = default;
void DeviceSubscription::Watch(const std::vector<WatchPlace>&) {}
void DeviceSubscription::CallAfter(std::chrono::milliseconds) {}

std::unique_ptr<DeviceSubscription> SubscribeDeviceChanges(std::function<void()>) {
    return std::unique_ptr<DeviceSubscription>(new DeviceSubscription(0));
}

void NotifyPlugChanged(const std::string&) {}

} // namespace sarnel::win
