#include "platform/comm/tty/LineWatcher.h"

#include "platform/comm/tty/Syscalls.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <system_error>

namespace sarnel::win {

namespace {

// Interrupts TIOCMIWAIT: delivered to the helper thread only, with a handler that does nothing
// and without SA_RESTART, so the ioctl returns EINTR.
int wakeSignal() {
    static const int sig = [] {
        const int s = SIGRTMIN + 3;
        struct sigaction sa {};
        sa.sa_handler = [](int) {};
        sigemptyset(&sa.sa_mask);
        sigaction(s, &sa, nullptr);
        return s;
    }();
    return sig;
}

} // namespace

LineWatcher::LineWatcher(int ttyFd)
    : FTty(ttyFd), FEvent(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (!FEvent.Valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
    wakeSignal();
    FThread = std::thread([this] { run(); });
}

LineWatcher::~LineWatcher() {
    FStop = true;
    // The signal may come just before the thread enters the ioctl; then it is sent again.
    std::unique_lock lock(FLock);
    while (!FExited) {
        pthread_kill(FThread.native_handle(), wakeSignal());
        FDone.wait_for(lock, std::chrono::milliseconds(20));
    }
    lock.unlock();
    FThread.join();
}

bool LineWatcher::Collect() {
    if (!FChanged.exchange(false)) return false;
    std::uint64_t n = 0;
    [[maybe_unused]] ssize_t r = ::read(FEvent.Get(), &n, sizeof n);
    return true;
}

void LineWatcher::run() {
    const unsigned long lines = TIOCM_CTS | TIOCM_DSR | TIOCM_CD | TIOCM_RNG;
    while (!FStop) {
        if (Sys().Ioctl(FTty, TIOCMIWAIT, reinterpret_cast<void*>(lines)) == 0) {
            // The descriptor first, then the flag: a Collect that sees the flag drains it.
            const std::uint64_t one = 1;
            [[maybe_unused]] ssize_t n = ::write(FEvent.Get(), &one, sizeof one);
            FChanged = true;
            continue;
        }
        if (errno == EINTR) continue;
        FSupported = false; // not offered, or the device went away
        break;
    }
    std::lock_guard lock(FLock);
    FExited = true;
    FDone.notify_all();
}

} // namespace sarnel::win
