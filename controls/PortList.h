// The list of installed serial ports, as the port-name box and the setup dialog offer it.
//
// Ports come from libudev's view of the tty subsystem in sysfs; no port is ever opened to
// find them (opening a tty raises DTR and RTS on real hardware).
#pragma once

#include <QStringList>
#include <functional>
#include <string>
#include <vector>

namespace sarnel {

// One device of the tty subsystem, as the enumeration reports it.
struct TtyDevice {
    std::string DevNode;    // "/dev/ttyUSB0"; empty when the device has no node
    bool HasParent = false; // backed by hardware (or a driver), not a virtual console
    std::string SerialType; // sysfs attribute "type" of serial-core ports; empty if absent
};

// Whether a tty device is an installed serial port: it has a node and a parent device, and
// it is not a serial-core placeholder (a "type" of 0 means no UART behind the node).
bool IsInstalledSerialPort(const TtyDevice& Device);

// Fills Target with the installed serial ports' device nodes and the simulated ports'
// names (LOOPBACK, ...), sorted ignoring letter case, replacing what Target held. Each name
// is one the port accepts as its Port setting. A failed enumeration raises ESarnel code 23
// (ErrRegistry) carrying the failed call's errno as its Win32 number (EACCES gives
// ERROR_ACCESS_DENIED, the platform layer's one table), and leaves Target unchanged.
void ListSerialPorts(std::vector<std::string>& Target);
void ListSerialPorts(QStringList& Target);

// The source of tty devices: fills its argument and returns 0, or returns the (positive)
// error number of the failure. An empty source means the system's libudev enumeration.
using TtyEnumerator = std::function<int(std::vector<TtyDevice>& Devices)>;

// Test seam: replaces the enumeration and returns the one it replaced. GUI thread only.
TtyEnumerator SetTtyEnumerator(TtyEnumerator Enumerator);

// The system's enumeration through libudev; what the empty source stands for.
int EnumerateTtyDevices(std::vector<TtyDevice>& Devices);

} // namespace sarnel
