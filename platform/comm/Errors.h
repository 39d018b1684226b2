// errno to Win32 error numbers: the one table of this layer.
#pragma once

#include "platform/comm/Comm.h"

namespace sarnel::win {

// The Win32 number for a POSIX errno value, for the calls of this layer:
//   ENOENT, ENXIO, ENODEV        -> ERROR_FILE_NOT_FOUND (no such device)
//   ENOTDIR                      -> ERROR_PATH_NOT_FOUND
//   EACCES, EPERM, EBUSY,
//   EWOULDBLOCK (a held flock)   -> ERROR_ACCESS_DENIED (in use or not permitted)
//   EMFILE, ENFILE               -> ERROR_TOO_MANY_OPEN_FILES
//   ENOMEM                       -> ERROR_NOT_ENOUGH_MEMORY
//   EBADF                        -> ERROR_INVALID_HANDLE
//   EINVAL, ERANGE               -> ERROR_INVALID_PARAMETER
//   ENOTTY, ENOSYS, EOPNOTSUPP   -> ERROR_INVALID_FUNCTION (not a serial device / not offered)
//   EIO, EPIPE, ESHUTDOWN        -> ERROR_GEN_FAILURE (device failed or vanished)
//   ENAMETOOLONG                 -> ERROR_INVALID_NAME
//   ETIMEDOUT                    -> ERROR_SEM_TIMEOUT
//   ECANCELED                    -> ERROR_OPERATION_ABORTED
//   EFAULT                       -> ERROR_NOACCESS
//   ECONNRESET                   -> ERROR_NETNAME_DELETED (the far end reset the connection)
//   ECONNABORTED                 -> ERROR_CONNECTION_ABORTED
//   ECONNREFUSED                 -> ERROR_CONNECTION_REFUSED
//   ENETUNREACH, EHOSTUNREACH    -> ERROR_NETWORK_UNREACHABLE, ERROR_HOST_UNREACHABLE
//   anything else                -> ERROR_GEN_FAILURE
DWORD WinErrorFromErrno(int error);

// What a Win32 number of this layer means, in a few words ("the connection was refused"), as
// FormatMessage would say it; empty for a number this layer does not give.
const char* WinErrorText(DWORD error);

} // namespace sarnel::win
