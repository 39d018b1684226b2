#include "controls/PortList.h"

#include "platform/comm/Errors.h"
#include "serial/SarnelError.h"

#include <algorithm>
#include <cerrno>
#include <libudev.h>
#include <memory>
#include <string_view>
#include <utility>

namespace sarnel {

namespace {

// The simulated plug's ports, offered beside the installed ones.
const char* const SimulatedPorts[] = {"LOOPBACK"};

struct UdevUnref {
    void operator()(udev* p) const noexcept { udev_unref(p); }
    void operator()(udev_enumerate* p) const noexcept { udev_enumerate_unref(p); }
    void operator()(udev_device* p) const noexcept { udev_device_unref(p); }
};
template <class T> using UdevPtr = std::unique_ptr<T, UdevUnref>;

// libudev reports failures as a null result with errno set, or as a negative errno value.
int lastErrno() {
    return errno != 0 ? errno : ENOMEM;
}

std::string attribute(const char* value) {
    return value != nullptr ? value : "";
}

TtyEnumerator& currentEnumerator() {
    static TtyEnumerator enumerator;
    return enumerator;
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case-insensitive order; names that differ only in case keep a fixed order among them.
bool lessIgnoringCase(std::string_view a, std::string_view b) {
    const auto byLower = [](char x, char y) { return lower(x) < lower(y); };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), byLower)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), byLower)) return false;
    return a < b;
}

} // namespace

bool IsInstalledSerialPort(const TtyDevice& Device) {
    return !Device.DevNode.empty() && Device.HasParent && Device.SerialType != "0";
}

int EnumerateTtyDevices(std::vector<TtyDevice>& Devices) {
    errno = 0;
    UdevPtr<udev> context(udev_new());
    if (!context) return lastErrno();
    errno = 0;
    UdevPtr<udev_enumerate> enumeration(udev_enumerate_new(context.get()));
    if (!enumeration) return lastErrno();
    if (int rc = udev_enumerate_add_match_subsystem(enumeration.get(), "tty"); rc < 0) return -rc;
    if (int rc = udev_enumerate_scan_devices(enumeration.get()); rc < 0) return -rc;

    std::vector<TtyDevice> found;
    for (udev_list_entry* entry = udev_enumerate_get_list_entry(enumeration.get());
         entry != nullptr; entry = udev_list_entry_get_next(entry)) {
        UdevPtr<udev_device> device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        // A device removed since the scan is simply no longer installed.
        if (!device) continue;
        TtyDevice tty;
        tty.DevNode = attribute(udev_device_get_devnode(device.get()));
        // The parent belongs to the device and is released with it.
        tty.HasParent = udev_device_get_parent(device.get()) != nullptr;
        // Read from sysfs only: the tty itself is not opened.
        if (tty.HasParent)
            tty.SerialType = attribute(udev_device_get_sysattr_value(device.get(), "type"));
        found.push_back(std::move(tty));
    }
    Devices = std::move(found);
    return 0;
}

TtyEnumerator SetTtyEnumerator(TtyEnumerator Enumerator) {
    return std::exchange(currentEnumerator(), std::move(Enumerator));
}

void ListSerialPorts(std::vector<std::string>& Target) {
    std::vector<TtyDevice> devices;
    const TtyEnumerator& source = currentEnumerator();
    if (int error = source ? source(devices) : EnumerateTtyDevices(devices); error != 0)
        // Reported like every other failed system call of the component: as a Win32 number.
        throw ESarnel(ErrRegistry, static_cast<int>(win::WinErrorFromErrno(error)));

    std::vector<std::string> names;
    for (const TtyDevice& device : devices)
        if (IsInstalledSerialPort(device)) names.push_back(device.DevNode);
    names.insert(names.end(), std::begin(SimulatedPorts), std::end(SimulatedPorts));
    std::sort(names.begin(), names.end(), lessIgnoringCase);
    Target = std::move(names);
}

void ListSerialPorts(QStringList& Target) {
    std::vector<std::string> names;
    ListSerialPorts(names);
    QStringList list;
    list.reserve(static_cast<qsizetype>(names.size()));
    for (const std::string& name : names)
        list.push_back(QString::fromStdString(name));
    Target = std::move(list);
}

} // namespace sarnel
