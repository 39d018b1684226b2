/*
 * Routes the tty code's system calls through a changeable table that starts as a copy of a
 * constant one.
 */
#include "platform/comm/tty/Syscalls.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace sarnel::win {

namespace {

// No mode is passed on, so flags must not hold O_CREAT.
int realOpen(const char* path, int flags) {
    return ::open(path, flags);
}
int realIoctl(int fd, unsigned long request, void* arg) {
    return ::ioctl(fd, request, arg);
}
ssize_t realRead(int fd, void* buffer, size_t count) {
    return ::read(fd, buffer, count);
}
ssize_t realWrite(int fd, const void* buffer, size_t count) {
    return ::write(fd, buffer, count);
}
int realFlock(int fd, int operation) {
    return ::flock(fd, operation);
}

constexpr SysCalls kReal{realOpen, realIoctl, realRead, realWrite, realFlock};

} // namespace

const SysCalls& RealSysCalls() {
    return kReal;
}

SysCalls& Sys() {
    // One copy serves the whole process: a replaced entry stays until put back.
    static SysCalls calls = kReal;
    return calls;
}

} // namespace sarnel::win
