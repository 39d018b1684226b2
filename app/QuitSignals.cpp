#include "app/QuitSignals.h"

#include "platform/rtl/Exception.h"
#include "serial/SarnelError.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace sarnel {

namespace {

// The pipe's write end for the handler; -1 while no TQuitSignals exists.
std::atomic<int> wakeFd{-1};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free int");

extern "C" void onQuitSignal(int Signal) {
    const int Saved = errno;
    const int Fd = wakeFd.load(std::memory_order_relaxed);
    if (Fd >= 0) {
        const auto Byte = static_cast<unsigned char>(Signal);
        // A full pipe already holds a request to quit; nothing is lost by dropping this one.
        [[maybe_unused]] const ssize_t Written = ::write(Fd, &Byte, 1);
    }
    errno = Saved;
}

struct TWakePipe {
    int Read = -1;
    int Write = -1;
};

// Made on first use, kept for the process's life.
const TWakePipe& wakePipe() {
    static const TWakePipe Pipe = [] {
        int Fds[2];
        if (::pipe2(Fds, O_NONBLOCK | O_CLOEXEC) != 0) {
            const int Error = errno;
            throw Exception("Cannot watch for SIGINT and SIGTERM", SystemReason(Error));
        }
        return TWakePipe{Fds[0], Fds[1]};
    }();
    return Pipe;
}

// The signal numbers waiting in the pipe; 0 when none.
int drain(int Fd) {
    int Last = 0;
    unsigned char Bytes[64];
    for (;;) {
        const ssize_t Got = ::read(Fd, Bytes, sizeof Bytes);
        if (Got > 0) {
            Last = Bytes[Got - 1];
            continue;
        }
        if (Got < 0 && errno == EINTR) continue;
        return Last;
    }
}

} // namespace

TQuitSignals::TQuitSignals(TQuit Quit) : FQuit(std::move(Quit)) {
    const TWakePipe& Pipe = wakePipe();
    int Expected = -1;
    if (!wakeFd.compare_exchange_strong(Expected, Pipe.Write))
        throw Exception("SIGINT and SIGTERM are already being watched");
    drain(Pipe.Read); // what a previous watcher left unread is not a request to this one
    FNotifier = std::make_unique<QSocketNotifier>(Pipe.Read, QSocketNotifier::Read);
    QObject::connect(FNotifier.get(), &QSocketNotifier::activated, [this] { Readable(); });
    struct sigaction Action {};
    Action.sa_handler = onQuitSignal;
    sigemptyset(&Action.sa_mask);
    sigaddset(&Action.sa_mask, SIGINT);
    sigaddset(&Action.sa_mask, SIGTERM);
    Action.sa_flags = SA_RESTART; // other threads' calls go on as if nothing had happened
    sigaction(SIGINT, &Action, &FOldInt);
    sigaction(SIGTERM, &Action, &FOldTerm);
}

TQuitSignals::~TQuitSignals() {
    sigaction(SIGTERM, &FOldTerm, nullptr);
    sigaction(SIGINT, &FOldInt, nullptr);
    wakeFd.store(-1);
    if (FDestroyed) *FDestroyed = true;
}

void TQuitSignals::Readable() {
    const int Signal = drain(wakePipe().Read);
    if (Signal == 0 || FRunning) return;
    bool Destroyed = false;
    FDestroyed = &Destroyed;
    FRunning = true;
    const TQuit Quit = FQuit; // a copy: Quit may destroy this object, FQuit with it
    Quit(Signal);
    if (Destroyed) return;
    FRunning = false;
    FDestroyed = nullptr;
}

} // namespace sarnel
