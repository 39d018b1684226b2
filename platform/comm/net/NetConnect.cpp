#include "platform/comm/net/NetConnect.h"

#include "platform/comm/core/DeviceName.h"
#include "platform/comm/core/Errors.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace sarnel::win {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<long long> gTimeoutMs{5000};
std::atomic<long long> gAnswerMs{2000};

// One name lookup, run by a thread of its own, in the plain getaddrinfo of the C library.
// Shared by the opener and that thread: an opener whose time ran out leaves, and the thread
// frees what it found once the resolver gives up. (glibc's getaddrinfo_a starts its threads
// where ThreadSanitizer cannot see them, which it does not survive.)
struct Lookup {
    std::string Host, Service;
    addrinfo Hints{};
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false; // under Lock, as the two below
    int Result = 0;
    addrinfo* List = nullptr;

    ~Lookup() {
        if (List) freeaddrinfo(List);
    }
    static void run(const std::shared_ptr<Lookup>& self) {
        addrinfo* list = nullptr;
        const int result =
            getaddrinfo(self->Host.c_str(), self->Service.c_str(), &self->Hints, &list);
        {
            std::lock_guard lock(self->Lock);
            self->Result = result;
            self->List = list;
            self->Finished = true;
        }
        self->Done.notify_all();
    }
};

// A lookup that ended with eai: its Win32 number, with the resolver's reason noted for the
// error about to be reported. EAI_AGAIN is the resolver's own failure (no server answered it,
// or it had no network to ask), a timeout only once the time limit has passed.
DWORD lookupFailed(int eai, Clock::time_point deadline) {
    if (eai == EAI_AGAIN && Clock::now() >= deadline) return ERROR_TIMEOUT;
    const ErrorReason reason = ReasonFromResolver(eai);
    if (reason.Cause != ErrorCause::None) NoteReason(reason);
    return reason.Error;
}

// The addresses of host, resolved before deadline; owned by the caller (freeaddrinfo). An
// address is taken as it stands; only a name goes to the resolver, and no name that
// HostFormOf refuses, so "127.1" is never read as an address in another notation.
addrinfo* resolve(const std::string& host, std::uint16_t port, Clock::time_point deadline,
                  DWORD& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    const std::string service = std::to_string(port);
    addrinfo* list = nullptr;
    switch (HostFormOf(host)) {
    case HostForm::Invalid:
        error = ERROR_INVALID_NAME;
        return nullptr;
    case HostForm::IPv4:
    case HostForm::IPv6:
        hints.ai_flags = AI_NUMERICSERV | AI_NUMERICHOST;
        if (int e = getaddrinfo(host.c_str(), service.c_str(), &hints, &list)) {
            error = lookupFailed(e, deadline);
            return nullptr;
        }
        return list;
    case HostForm::Name:
        break;
    }

    auto lookup = std::make_shared<Lookup>();
    lookup->Host = host;
    lookup->Service = service;
    lookup->Hints = hints;
    lookup->Hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    try {
        std::thread([lookup] { Lookup::run(lookup); }).detach();
    } catch (const std::system_error&) {
        error = ERROR_NOT_ENOUGH_MEMORY; // no thread to be had
        return nullptr;
    }
    std::unique_lock lock(lookup->Lock);
    if (!lookup->Done.wait_until(lock, deadline, [&] { return lookup->Finished; })) {
        error = ERROR_TIMEOUT;
        return nullptr;
    }
    if (lookup->Result != 0) {
        error = lookupFailed(lookup->Result, deadline);
        return nullptr;
    }
    error = 0;
    return std::exchange(lookup->List, nullptr);
}

DWORD connectError(int e) {
    return e == ETIMEDOUT ? ERROR_TIMEOUT : WinErrorFromErrno(e);
}

void setOptions(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // A far end that vanished without a word (power, cable) is found within about 25 s while
    // the connection is idle. No TCP_USER_TIMEOUT: on Linux it also ends a connection whose far
    // end merely keeps its window shut (ser2net on a device nobody drains), and a stalled line
    // is no lost device; data that is never acknowledged at all is given up by the kernel's
    // retransmission limit (tcp_retries2).
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    const int idle = 10, interval = 5, count = 3;
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
}

// One address, until it connects, fails or the deadline passes.
Fd connectOne(const addrinfo& a, Clock::time_point deadline, DWORD& error) {
    Fd fd(::socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol));
    if (!fd.Valid()) {
        error = WinErrorFromErrno(errno);
        return {};
    }
    if (::connect(fd.Get(), a.ai_addr, a.ai_addrlen) == 0) {
        setOptions(fd.Get());
        return fd;
    }
    if (errno != EINPROGRESS) {
        error = connectError(errno);
        return {};
    }
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            error = ERROR_TIMEOUT;
            return {};
        }
        pollfd p{fd.Get(), POLLOUT, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) continue; // the deadline is looked at again above
        int e = 0;
        socklen_t len = sizeof e;
        if (getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &e, &len) != 0) e = errno;
        if (e) {
            error = connectError(e);
            return {};
        }
        setOptions(fd.Get());
        return fd;
    }
}

} // namespace

std::chrono::milliseconds RemoteConnectTimeout() {
    return std::chrono::milliseconds(gTimeoutMs.load());
}

void SetRemoteConnectTimeout(std::chrono::milliseconds limit) {
    gTimeoutMs.store(limit.count());
}

std::chrono::milliseconds RemoteAnswerTimeout() {
    return std::chrono::milliseconds(gAnswerMs.load());
}

void SetRemoteAnswerTimeout(std::chrono::milliseconds limit) {
    gAnswerMs.store(limit.count());
}

ErrorReason ReasonFromResolver(int eai) {
    switch (eai) {
    case 0:
        return {};
    case EAI_NONAME:
    case EAI_NODATA:
        return {ERROR_BAD_NET_NAME, ErrorCause::None, 0}; // "unknown host"
    case EAI_MEMORY:
        return {ERROR_NOT_ENOUGH_MEMORY, ErrorCause::Lookup, eai};
    case EAI_CANCELED:
        return {ERROR_OPERATION_ABORTED, ErrorCause::Lookup, eai};
    default:
        // EAI_AGAIN, EAI_FAIL, EAI_ADDRFAMILY, EAI_SYSTEM (whose errno is the resolver
        // thread's, not ours) and any other: the lookup failed for the resolver's reason.
        return {ERROR_BAD_NET_NAME, ErrorCause::Lookup, eai};
    }
}

void AcknowledgeAtOnce(int fd) {
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

DWORD WinErrorFromResolver(int eai) {
    return ReasonFromResolver(eai).Error;
}

Fd ConnectRemote(const std::string& host, std::uint16_t port, DWORD& error) {
    const Clock::time_point deadline = Clock::now() + RemoteConnectTimeout();
    error = 0;
    addrinfo* list = resolve(host, port, deadline, error);
    if (!list) {
        if (!error) error = ERROR_BAD_NET_NAME;
        return {};
    }
    struct FreeList {
        addrinfo* L;
        ~FreeList() { freeaddrinfo(L); }
    } owner{list};
    error = ERROR_BAD_NET_NAME;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        Fd fd = connectOne(*a, deadline, error);
        if (fd.Valid()) {
            error = 0;
            return fd;
        }
        if (error == ERROR_TIMEOUT) break;
    }
    return {};
}

} // namespace sarnel::win
