#pragma once
// Opening a device without stalling the GUI thread: a remote port may take seconds to resolve
// and connect.

#include "platform/comm/Comm.h"

#include <string>

namespace sarnel {

// CreateFileA for Name as the port opens its device. For a remote port on the GUI thread, the
// call runs on a helper thread while the GUI thread keeps processing messages (Synchronize
// calls, sent messages and the event loop's own events, so windows repaint); a handler that
// frees or opens the port meanwhile is the caller's to check. Returns the handle, or
// INVALID_HANDLE_VALUE with Error set.
win::HANDLE OpenDeviceHandle(const std::string& Name, win::DWORD& Error);

} // namespace sarnel
