// The handle table shared by devices and events, and the per-thread last error.
#pragma once

#include "platform/comm/Comm.h"

#include <memory>

namespace sarnel::win {

enum class HandleKind : std::uint8_t { Event, Device };

// Anything a HANDLE can name. The kind spares each call a dynamic cast.
class HandleObject {
public:
    explicit HandleObject(HandleKind kind) : FKind(kind) {}
    virtual ~HandleObject() = default;
    HandleKind Kind() const { return FKind; }
    // Called once by CloseHandle, after the handle left the table.
    virtual void Closing() {}

private:
    const HandleKind FKind;
};

// Enters the object and returns its new handle (INVALID_HANDLE_VALUE when the table is full).
HANDLE RegisterHandle(std::shared_ptr<HandleObject> object);
// The object, or null for a handle that is not open.
std::shared_ptr<HandleObject> LookupHandle(HANDLE handle);
// Takes the object out of the table; null when the handle was not open.
std::shared_ptr<HandleObject> ReleaseHandle(HANDLE handle);

// The object if it is a T (a class with a static kKind), otherwise null.
template <class T> std::shared_ptr<T> LookupAs(HANDLE handle) {
    auto object = LookupHandle(handle);
    if (!object || object->Kind() != T::kKind) return nullptr;
    return std::static_pointer_cast<T>(std::move(object));
}

// Sets the last error and returns FALSE, for the calls' failure paths.
inline BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

} // namespace sarnel::win
