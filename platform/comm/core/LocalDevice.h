// The system's own local serial devices, opened by name: a tty on POSIX (tty/), a COM port
// through kernel32 on Windows (com/). Each system's local driver implements this header.
#pragma once

#include "platform/comm/core/Driver.h"

#include <memory>
#include <string>

namespace sarnel::win {

// Opens a name that ResolveLocalName gave; on failure null, with error set (its reason noted).
std::unique_ptr<Driver> OpenLocalDevice(const std::string& name, DWORD& error);

} // namespace sarnel::win
