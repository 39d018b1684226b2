// The handle table shared by devices and events, and the per-thread last error.
#pragma once

#include "platform/comm/Comm.h"

#include <memory>

namespace sarnel::win {

// Anything a HANDLE can name.
class HandleObject {
public:
    virtual ~HandleObject() = default;
    // Called once by CloseHandle, after the handle left the table.
    virtual void Closing() {}
};

// Enters the object and returns its new handle (INVALID_HANDLE_VALUE when the table is full).
HANDLE RegisterHandle(std::shared_ptr<HandleObject> object);
// The object, or null for a handle that is not open.
std::shared_ptr<HandleObject> LookupHandle(HANDLE handle);
// Takes the object out of the table; null when the handle was not open.
std::shared_ptr<HandleObject> ReleaseHandle(HANDLE handle);

template <class T> std::shared_ptr<T> LookupAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Sets the last error and returns FALSE, for the calls' failure paths.
inline BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace sarnel::win
