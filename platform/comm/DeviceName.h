// Port names as CreateFileA receives them, resolved to a simulated plug, a tty path or a
// remote port. The one parser of port names: whatever takes a name from a user (the port
// property, the setup dialog, the plug tester, settings files) ends up here.
#pragma once

#include "platform/comm/Comm.h"

#include <string>
#include <string_view>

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
// "socket://HOST:PORT" (scheme in any letter case) a remote port, where HOST is a host name,
// a dotted IPv4 address or a bracketed IPv6 address and PORT is 1 to 65535; "/..." is a
// path; other names are under /dev. Refuses the empty name (ERROR_FILE_NOT_FOUND), a remote
// name with anything else after its scheme and any ".." component (ERROR_INVALID_NAME), so
// a name cannot leave /dev by itself.
ResolvedName ResolveDeviceName(std::string_view name);

// The name without a leading "\\.\".
std::string_view StripDevicePrefix(std::string_view name);

} // namespace sarnel::win
