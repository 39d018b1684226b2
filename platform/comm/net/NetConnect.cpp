#include "platform/comm/net/NetConnect.h"

#include "platform/comm/core/DeviceName.h"
#include "platform/comm/core/Errors.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace sarnel::win {

namespace {

std::atomic<long long> gTimeoutMs{5000};
std::atomic<long long> gAnswerMs{2000};

// One name lookup, run by a thread of its own, in the plain resolver of the system. Shared by
// the opener and that thread: an opener whose time ran out leaves, and the thread's result goes
// with the last owner once the resolver gives up. (glibc's getaddrinfo_a starts its threads
// where ThreadSanitizer cannot see them, which it does not survive.)
struct Lookup {
    std::string Host;
    std::uint16_t Port = 0;
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false; // under Lock, as the two below
    int Result = 0;
    std::vector<SocketAddress> Addresses;

    static void run(const std::shared_ptr<Lookup>& self) {
        std::vector<SocketAddress> found;
        const int result = ResolveAddresses(self->Host, self->Port, false, found);
        {
            std::lock_guard lock(self->Lock);
            self->Result = result;
            self->Addresses = std::move(found);
            self->Finished = true;
        }
        self->Done.notify_all();
    }
};

// A lookup that ended with code: its Win32 number, with the resolver's reason noted for the
// error about to be reported. A resolver that could not ask (no server answered it, or it had
// no network to ask) failed; it timed out only once the time limit has passed.
DWORD lookupFailed(int code, Clock::time_point deadline) {
    if (ClassifyResolver(code) == ResolverResult::Again && Clock::now() >= deadline)
        return ERROR_TIMEOUT;
    const ErrorReason reason = ReasonFromResolver(code);
    if (reason.Cause != ErrorCause::None) NoteReason(reason);
    return reason.Error;
}

// The addresses of host, resolved before deadline; empty with error set when there are none.
// An address is taken as it stands; only a name goes to the resolver, and no name that
// HostFormOf refuses, so "127.1" is never read as an address in another notation.
std::vector<SocketAddress> resolve(const std::string& host, std::uint16_t port,
                                   Clock::time_point deadline, DWORD& error) {
    std::vector<SocketAddress> addresses;
    switch (HostFormOf(host)) {
    case HostForm::Invalid:
        error = ERROR_INVALID_NAME;
        return {};
    case HostForm::IPv4:
    case HostForm::IPv6:
        if (int e = ResolveAddresses(host, port, true, addresses)) {
            error = lookupFailed(e, deadline);
            return {};
        }
        return addresses;
    case HostForm::Name:
        break;
    }

    auto lookup = std::make_shared<Lookup>();
    lookup->Host = host;
    lookup->Port = port;
    try {
        std::thread([lookup] { Lookup::run(lookup); }).detach();
    } catch (const std::system_error&) {
        error = ERROR_NOT_ENOUGH_MEMORY; // no thread to be had
        return {};
    }
    std::unique_lock lock(lookup->Lock);
    if (!lookup->Done.wait_until(lock, deadline, [&] { return lookup->Finished; })) {
        error = ERROR_TIMEOUT;
        return {};
    }
    if (lookup->Result != 0) {
        error = lookupFailed(lookup->Result, deadline);
        return {};
    }
    error = 0;
    return std::move(lookup->Addresses);
}

DWORD connectError(const SocketError& e) {
    return e.TimedOut ? ERROR_TIMEOUT : e.Win32;
}

// One address, until it connects, fails or the deadline passes.
NetSocket connectOne(const SocketAddress& a, Clock::time_point deadline, DWORD& error) {
    bool pending = false;
    SocketError e;
    NetSocket s = NetSocket::Connect(a, pending, e);
    if (!s.Valid()) {
        error = connectError(e);
        return {};
    }
    if (pending && !s.AwaitConnect(deadline, e)) {
        error = connectError(e);
        return {};
    }
    s.SetOptions();
    return s;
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

ErrorReason ReasonFromResolver(int code) {
    switch (ClassifyResolver(code)) {
    case ResolverResult::Found:
        return {};
    case ResolverResult::UnknownHost:
        return {ERROR_BAD_NET_NAME, ErrorCause::None, 0}; // "unknown host"
    case ResolverResult::NoMemory:
        return {ERROR_NOT_ENOUGH_MEMORY, ErrorCause::Lookup, code};
    case ResolverResult::Canceled:
        return {ERROR_OPERATION_ABORTED, ErrorCause::Lookup, code};
    case ResolverResult::Again:
    case ResolverResult::Failed:
        break;
    }
    // The lookup failed for the resolver's reason.
    return {ERROR_BAD_NET_NAME, ErrorCause::Lookup, code};
}

DWORD WinErrorFromResolver(int code) {
    return ReasonFromResolver(code).Error;
}

NetSocket ConnectRemote(const std::string& host, std::uint16_t port, DWORD& error) {
    const Clock::time_point deadline = Clock::now() + RemoteConnectTimeout();
    error = 0;
    const std::vector<SocketAddress> addresses = resolve(host, port, deadline, error);
    if (addresses.empty()) {
        if (!error) error = ERROR_BAD_NET_NAME;
        return {};
    }
    error = ERROR_BAD_NET_NAME;
    for (const SocketAddress& a : addresses) {
        NetSocket s = connectOne(a, deadline, error);
        if (s.Valid()) {
            error = 0;
            return s;
        }
        if (error == ERROR_TIMEOUT) break;
    }
    return {};
}

} // namespace sarnel::win
