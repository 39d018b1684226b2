// Port names as CreateFileA receives them, resolved to a simulated plug or a tty path.
#pragma once

#include "platform/comm/Comm.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace sarnel::win {

enum class NameKind : std::uint8_t { Loop, Path, Invalid };

struct ResolvedName {
    NameKind Kind;
    std::string Name; // the plug name or the path
    DWORD Error;      // why it is Invalid
};

// Strips "\\.\"; a simulated port name selects the plug; "/..." is a path; other names are
// under /dev. Refuses the empty name (ERROR_FILE_NOT_FOUND) and any ".." component
// (ERROR_INVALID_NAME), so a name cannot leave /dev by itself.
ResolvedName ResolveDeviceName(std::string_view name);

// The name without a leading "\\.\".
std::string_view StripDevicePrefix(std::string_view name);

// Whether a file can stand for a port, from its status (stat or fstat): only a character
// device can, and not a pty master, which the multiplexer /dev/ptmx (or a devpts "ptmx")
// makes anew on each open and the old BSD masters are. ERROR_INVALID_FUNCTION for every other
// file (a FIFO, a regular file, a directory, a master), as for any file that is not a
// terminal; 0 when the file may be opened and asked whether it is a terminal.
DWORD RefusedPortNode(mode_t mode, dev_t device);

} // namespace sarnel::win
