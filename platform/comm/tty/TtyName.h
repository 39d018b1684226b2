// What a POSIX device node can be, from its status, without opening it.
#pragma once

#include "platform/comm/Comm.h"

#include <sys/types.h>

namespace sarnel::win {

// Whether a file can stand for a port, from its status (stat or fstat): only a character
// device can, and not a pty master, which the multiplexer /dev/ptmx (or a devpts "ptmx")
// makes anew on each open and the old BSD masters are. ERROR_INVALID_FUNCTION for every other
// file (a FIFO, a regular file, a directory, a master), as for any file that is not a
// terminal; 0 when the file may be opened and asked whether it is a terminal.
DWORD RefusedPortNode(mode_t mode, dev_t device);

// Whether a character device is the slave side of a pseudo-terminal: Unix98 (majors 136 to
// 143) or an old BSD one (major 3).
bool PtySlaveNode(dev_t device);

} // namespace sarnel::win
