// The list of installed serial ports, as the port-name box and the setup dialog offer it.
//
// Ports come from sysfs's view of the tty subsystem, their stable names from udev's links
// under /dev/serial; no port is ever opened to find them (opening a tty raises DTR and RTS
// on real hardware).
#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

namespace sarnel {

namespace win {
class DeviceSubscription;
}

// One device of the tty subsystem, as the enumeration reports it.
struct TtyDevice {
    std::string DevNode;    // "/dev/ttyUSB0"; empty when the device has no node
    bool HasParent = false; // backed by hardware (or a driver), not a virtual console
    std::string SerialType; // sysfs attribute "type" of serial-core ports; empty if absent
    std::string Maker;      // USB devices: the maker and model the device reports
    std::string Model;
    bool Console = false; // the kernel's console (it must never be opened by us)
};

// Whether a tty device is an installed serial port: it has a node and a parent device, it is
// not a serial-core placeholder (a "type" of 0 means no UART behind the node), and it is not
// the machine's console.
bool IsInstalledSerialPort(const TtyDevice& Device);

// One port as the list offers it.
struct TSerialPortEntry {
    // What the port is set to: the first /dev/serial/by-id link to the device, else the
    // first by-path link, else its node; a simulated port's name.
    std::string Name;
    std::string DevNode; // empty for a simulated port
    // What the user sees: "ttyUSB0 — FTDI FT232R USB UART (by-id usb-FTDI_…-port0)", the
    // node's name alone ("ttyS4") when there is nothing to add.
    std::string Caption;
};

// The installed serial ports and the simulated ports (LOOPBACK, ...), sorted by caption
// ignoring letter case. A failed enumeration raises ESarnel code 23 (ErrRegistry) carrying
// the failed call's errno as its Win32 number (EACCES gives ERROR_ACCESS_DENIED, the
// platform layer's one table).
std::vector<TSerialPortEntry> ListSerialPortEntries();

// The entries' names, in the same order, replacing what Target held (left unchanged on
// failure). Each name is one the port accepts as its Port setting.
void ListSerialPorts(std::vector<std::string>& Target);
void ListSerialPorts(QStringList& Target);

// The source of tty devices: fills its argument and returns 0, or returns the (positive)
// error number of the failure. An empty source means the system's enumeration.
using TtyEnumerator = std::function<int(std::vector<TtyDevice>& Devices)>;

// Test seam: replaces the enumeration and returns the one it replaced. GUI thread only.
TtyEnumerator SetTtyEnumerator(TtyEnumerator Enumerator);

// Where the list looks: the device tree (nodes and /dev/serial links) and sysfs.
struct TPortListRoots {
    std::string Dev = "/dev";
    std::string Sys = "/sys";
};
// Test seam: replaces the roots and returns the ones it replaced. GUI thread only.
TPortListRoots SetPortListRoots(TPortListRoots Roots);
const TPortListRoots& PortListRoots();

// The system's enumeration: the tty class in sysfs under PortListRoots(), read without
// opening any device; what the empty source stands for.
int EnumerateTtyDevices(std::vector<TtyDevice>& Devices);

// While it lives, Changed runs on the GUI thread (through Application()'s queue, which the Qt
// bridge serves) after a device node or a /dev/serial link may have come or gone. Changes in
// a burst give one call. Receiver, the object the calls are for, lives on the GUI thread and
// outlives the watch; create and destroy the watch there.
class TPortListWatch {
public:
    TPortListWatch(QObject& Receiver, std::function<void()> Changed);
    ~TPortListWatch();
    TPortListWatch(const TPortListWatch&) = delete;
    TPortListWatch& operator=(const TPortListWatch&) = delete;

private:
    struct TShared;
    std::shared_ptr<TShared> FShared;
    std::unique_ptr<win::DeviceSubscription> FSubscription;
};

} // namespace sarnel
