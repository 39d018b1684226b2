/*
 * Translates error numbers both ways between errno and Win32, and carries the detail that a Win32
 * number loses. Code that fails notes a reason in a per-thread slot and gets back the Win32
 * number; SetLastError in Handles.cpp then takes the note for that number. Both must happen on the
 * same thread, with no other SetLastError in between. When no note fits, a reason is worked out
 * backwards from the table.
 */
#include "platform/comm/core/Errors.h"

#include <cerrno>
#include <utility>

namespace sarnel::win {

namespace {

// Row order matters to ReasonForError, which takes the first row with a given Win32 number:
// ERROR_ACCESS_DENIED goes back to EACCES, not to EPERM or EBUSY.
constexpr ErrnoEntry kErrnoTable[] = {
    {ENOENT, ERROR_FILE_NOT_FOUND},       {ENXIO, ERROR_FILE_NOT_FOUND},
    {ENODEV, ERROR_FILE_NOT_FOUND},       {ENOTDIR, ERROR_PATH_NOT_FOUND},
    {EACCES, ERROR_ACCESS_DENIED},        {EPERM, ERROR_ACCESS_DENIED},
    {EBUSY, ERROR_ACCESS_DENIED},         {EWOULDBLOCK, ERROR_ACCESS_DENIED},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},  {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},    {EBADF, ERROR_INVALID_HANDLE},
    {EINVAL, ERROR_INVALID_PARAMETER},    {ERANGE, ERROR_INVALID_PARAMETER},
    {ENOTTY, ERROR_INVALID_FUNCTION},     {ENOSYS, ERROR_INVALID_FUNCTION},
    {EOPNOTSUPP, ERROR_INVALID_FUNCTION}, {EIO, ERROR_GEN_FAILURE},
    {EPIPE, ERROR_GEN_FAILURE},
    {ENAMETOOLONG, ERROR_INVALID_NAME},   {ETIMEDOUT, ERROR_SEM_TIMEOUT},
    {ECANCELED, ERROR_OPERATION_ABORTED}, {EFAULT, ERROR_NOACCESS},
    {EISDIR, ERROR_INVALID_FUNCTION},     {ELOOP, ERROR_CANT_RESOLVE_FILENAME},
    {ECONNRESET, ERROR_NETNAME_DELETED},  {ECONNABORTED, ERROR_CONNECTION_ABORTED},
    {ECONNREFUSED, ERROR_CONNECTION_REFUSED}, {ENETUNREACH, ERROR_NETWORK_UNREACHABLE},
    {EHOSTUNREACH, ERROR_HOST_UNREACHABLE},
};

struct TextEntry {
    DWORD Win;
    const char* Text;
};

constexpr TextEntry kTexts[] = {
    {ERROR_INVALID_FUNCTION, "not a serial device"},
    {ERROR_FILE_NOT_FOUND, "no such device"},
    {ERROR_PATH_NOT_FOUND, "no such path"},
    {ERROR_TOO_MANY_OPEN_FILES, "too many open files"},
    {ERROR_ACCESS_DENIED, "in use or not permitted"},
    {ERROR_INVALID_HANDLE, "the port is not open"},
    {ERROR_NOT_ENOUGH_MEMORY, "not enough memory"},
    {ERROR_GEN_FAILURE, "the device failed or went away"},
    {ERROR_NETNAME_DELETED, "the far end reset the connection"},
    {ERROR_BAD_NET_RESP, "the far end broke the Telnet protocol"},
    {ERROR_BAD_NET_NAME, "unknown host"},
    {ERROR_INVALID_PARAMETER, "a setting the device refuses"},
    {ERROR_SEM_TIMEOUT, "timed out"},
    {ERROR_INVALID_NAME, "not a valid port name"},
    {ERROR_OPERATION_ABORTED, "aborted"},
    {ERROR_CONNECTION_REFUSED, "the connection was refused"},
    {ERROR_NETWORK_UNREACHABLE, "the network is unreachable"},
    {ERROR_HOST_UNREACHABLE, "the host is unreachable"},
    {ERROR_CONNECTION_ABORTED, "the connection was aborted"},
    {ERROR_TIMEOUT, "no answer in time"},
    {ERROR_CANT_RESOLVE_FILENAME, "a link loop"},
};

thread_local ErrorReason tNoted;

} // namespace

const char* WinErrorText(DWORD error) {
    for (const auto& e : kTexts)
        if (e.Win == error) return e.Text;
    return "";
}

DWORD WinErrorFromErrno(int error) {
    for (const auto& e : kErrnoTable)
        if (e.Errno == error) return e.Win;
    // The common rows are searched first, so a system row cannot override them.
    for (const auto& e : SystemErrnoEntries())
        if (e.Errno == error) return e.Win;
    return ERROR_GEN_FAILURE;
}

ErrorReason ReasonForError(DWORD error) {
    if (error == ERROR_INVALID_NAME) return {error, ErrorCause::None, 0};
    for (const auto& e : kErrnoTable)
        if (e.Win == error) return {error, ErrorCause::Errno, e.Errno};
    // Also reached for numbers that only SystemErrnoEntries gives, since those rows are not
    // searched here.
    return {error, ErrorCause::None, 0};
}

ErrorReason ReasonFromErrno(int error) {
    // The number and the errno stay even where a cause below replaces Errno: EBUSY gives
    // ERROR_ACCESS_DENIED, InUse and EBUSY.
    ErrorReason r{WinErrorFromErrno(error), ErrorCause::Errno, error};
    if (error == ENAMETOOLONG) r.Cause = ErrorCause::NameTooLong;
    if (error == EISDIR) r.Cause = ErrorCause::NotSerial;
    if (error == EBUSY) r.Cause = ErrorCause::InUse;
    return r;
}

DWORD NoteReason(const ErrorReason& reason) {
    tNoted = reason;
    return reason.Error;
}

DWORD NoteErrno(int error) {
    return NoteReason(ReasonFromErrno(error));
}

ErrorReason TakeReason(DWORD error) {
    // The slot is emptied whether or not the note matches, so that an old note cannot attach
    // itself to a later error. After NoteErrno(EBUSY), ERROR_ACCESS_DENIED yields InUse; asked a
    // second time, it yields Errno with EACCES.
    const ErrorReason noted = std::exchange(tNoted, ErrorReason{});
    if (noted.Cause != ErrorCause::None && noted.Error == error) return noted;
    return ReasonForError(error);
}

} // namespace sarnel::win
