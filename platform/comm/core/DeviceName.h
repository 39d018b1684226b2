// Port names as CreateFileA receives them, resolved to a simulated plug, a tty path or a
// remote port. The one parser of port names: whatever takes a name from a user (the port
// property, the setup dialog, the plug tester, settings files) ends up here.
#pragma once

#include "platform/comm/Comm.h"
#include "platform/comm/watch/DeviceWatch.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace sarnel::win {

enum class NameKind : std::uint8_t { Loop, Path, Remote, Invalid };

// How a remote port speaks: Telnet with the COM-PORT-OPTION, or raw TCP (data only).
enum class RemoteProtocol : std::uint8_t { Rfc2217, Raw };

struct RemoteAddress {
    RemoteProtocol Protocol = RemoteProtocol::Raw;
    std::string Host; // a name, dotted IPv4, or IPv6 without its brackets
    std::uint16_t Port = 0;
};

struct ResolvedName {
    NameKind Kind;
    std::string Name; // the plug name, the path, or the remote name in its normal form
    DWORD Error;      // why it is Invalid
    RemoteAddress Remote{};
};

// Strips "\\.\"; a simulated port name selects the plug; "rfc2217://HOST:PORT" and
// "socket://HOST:PORT" (scheme in any letter case) a remote port, where HOST is a host name or
// an IPv4 address, or an IPv6 address in brackets (see HostFormOf), and PORT is 1 to 65535;
// "/..." is a path; other names are under /dev. Refuses the empty name (ERROR_FILE_NOT_FOUND),
// a remote name with anything else after its scheme and any ".." component
// (ERROR_INVALID_NAME), so a name cannot leave /dev by itself.
ResolvedName ResolveDeviceName(std::string_view name);

// What a remote port's host is, without its brackets:
//   IPv4: exactly four dotted decimal parts 0 to 255 without leading zeros (inet_pton's form);
//   IPv6: what inet_pton takes for AF_INET6 (in a port name only in brackets);
//   Name: RFC 1123 labels of letters, digits and inner hyphens, 1 to 63 characters each and
//         253 in all, whose last label is not a number (decimal, or "0x" and hex digits);
//   Invalid: anything else, such as "127.1", "0x7f.0.0.1", "2130706433" or "010.0.0.1",
//         which the C library would read as an address in an older notation.
// So a Name never reads as an address, and an address needs no resolver.
enum class HostForm : std::uint8_t { IPv4, IPv6, Name, Invalid };
HostForm HostFormOf(std::string_view host);

// The name without a leading "\\.\".
std::string_view StripDevicePrefix(std::string_view name);

// Whether a file can stand for a port, from its status (stat or fstat): only a character
// device can, and not a pty master, which the multiplexer /dev/ptmx (or a devpts "ptmx")
// makes anew on each open and the old BSD masters are. ERROR_INVALID_FUNCTION for every other
// file (a FIFO, a regular file, a directory, a master), as for any file that is not a
// terminal; 0 when the file may be opened and asked whether it is a terminal.
DWORD RefusedPortNode(mode_t mode, dev_t device);

// Whether a character device is the slave side of a pseudo-terminal: Unix98 (majors 136 to
// 143) or an old BSD one (major 3).
bool PtySlaveNode(dev_t device);

// A port that waits for its device to return learns of it from the device watcher, except
// for names that have no local place to watch (remote ports): those are tried
// again after a delay.
bool ReturnsWithoutNotice(std::string_view name);

// Whether the device a name names is there now, as far as can be told without opening it,
// and the places whose change would change the answer: each link the name resolves through
// and its target, each by the nearest directory that exists.
struct DeviceProbe {
    // 0: a character device or a plugged-in simulated plug is there. ERROR_FILE_NOT_FOUND:
    // not (yet) there, a dangling link included. Anything else will not change by waiting:
    // ERROR_CANT_RESOLVE_FILENAME for a link loop, ERROR_INVALID_FUNCTION for a file that is
    // not a device, the name's own refusal for an invalid name.
    DWORD Error = 0;
    // Tells one device node from another (a new node after a replug); 0 when none is there,
    // for the simulated plug and for a pty slave. devpts gives a new pty at a freed number a
    // node with the same numbers as the one before, and removes a pty's node when its master
    // closes, so a pty node that is there is never one that went away.
    std::uint64_t Identity = 0;
    std::vector<WatchPlace> Places;
};
DeviceProbe ProbeDeviceName(std::string_view name);

} // namespace sarnel::win
