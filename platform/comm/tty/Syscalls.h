// The one indirection before the tty driver's system calls, so that tests can inject EINTR,
// EIO or a vanished device without hardware. Replace entries only while no tty is open.
#pragma once

#include <sys/types.h>

namespace sarnel::win {

struct SysCalls {
    int (*Open)(const char* path, int flags);
    int (*Ioctl)(int fd, unsigned long request, void* arg);
    ssize_t (*Read)(int fd, void* buffer, size_t count);
    ssize_t (*Write)(int fd, const void* buffer, size_t count);
    int (*Flock)(int fd, int operation);
};

SysCalls& Sys();
// The real calls.
const SysCalls& RealSysCalls();

} // namespace sarnel::win
