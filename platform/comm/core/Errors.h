// errno to Win32 error numbers: the one table of this layer.
#pragma once

#include "platform/comm/Comm.h"

#include <span>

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
//   ENOTTY, ENOSYS, EOPNOTSUPP,
//   EISDIR                       -> ERROR_INVALID_FUNCTION (not a serial device / not offered)
//   EIO, EPIPE, ESHUTDOWN        -> ERROR_GEN_FAILURE (device failed or vanished; ESHUTDOWN,
//                                   which only POSIX has, comes from SystemErrnoEntries)
//   ENAMETOOLONG                 -> ERROR_INVALID_NAME
//   ETIMEDOUT                    -> ERROR_SEM_TIMEOUT
//   ECANCELED                    -> ERROR_OPERATION_ABORTED
//   EFAULT                       -> ERROR_NOACCESS
//   ECONNRESET                   -> ERROR_NETNAME_DELETED (the far end reset the connection)
//   ECONNABORTED                 -> ERROR_CONNECTION_ABORTED
//   ECONNREFUSED                 -> ERROR_CONNECTION_REFUSED
//   ENETUNREACH, EHOSTUNREACH    -> ERROR_NETWORK_UNREACHABLE, ERROR_HOST_UNREACHABLE
//   ELOOP (a link loop)          -> ERROR_CANT_RESOLVE_FILENAME
//   anything else                -> ERROR_GEN_FAILURE
DWORD WinErrorFromErrno(int error);

struct ErrnoEntry {
    int Errno;
    DWORD Win;
};
// The entries of that table for errno values that only some systems have (posix/, win/).
std::span<const ErrnoEntry> SystemErrnoEntries();

// What a Win32 number of this layer means, in a few words ("the connection was refused"), as
// FormatMessage would say it; empty for a number this layer does not give.
const char* WinErrorText(DWORD error);

// The reason that stands for a Win32 number when no system call said more: the first errno
// of the table above that maps to it (ERROR_INVALID_NAME, which ".." also gives, has none).
ErrorReason ReasonForError(DWORD error);

// The reason for an errno value: ENAMETOOLONG is NameTooLong, EISDIR NotSerial, EBUSY (another
// program's TIOCEXCL) InUse, the rest Errno.
ErrorReason ReasonFromErrno(int error);

// Notes why the error about to be reported happened; the calling thread's next SetLastError
// of the same number takes the note (any other number drops it). Returns reason.Error.
DWORD NoteReason(const ErrorReason& reason);
// NoteReason(ReasonFromErrno(error)): the Win32 number of errno with its reason noted.
DWORD NoteErrno(int error);
// The note of this thread for error, taken out; ReasonForError(error) when there is none.
ErrorReason TakeReason(DWORD error);

} // namespace sarnel::win
