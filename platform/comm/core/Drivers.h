// The drivers that names open (CreateFileA): the local device of this system, a tty on POSIX
// and a kernel32 COM port on Windows, and a remote port. Each driver's folder defines its own.
#pragma once

#include "platform/comm/core/DeviceName.h"
#include "platform/comm/core/Driver.h"

#include <memory>
#include <string>

namespace sarnel::win {

// Null with error set when the device cannot be opened.
std::unique_ptr<Driver> OpenLocalDriver(const std::string& path, DWORD& error);
std::unique_ptr<Driver> OpenRemoteDriver(const RemoteAddress& address, DWORD& error);

} // namespace sarnel::win
