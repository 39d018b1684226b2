// Sockets on Windows: Winsock 2, every socket non-blocking and bound to an event of its own
// (WSAEventSelect) that the system signals on input, room for output, the connection's end and
// the connect's outcome. That event is what the device core's wait blocks on; what fired is
// learnt from WSAEnumNetworkEvents, which also resets it.
//
// The system records each network event once: FD_READ again only after a recv, FD_WRITE only
// after a send that would have blocked, FD_CLOSE once. So a short send is followed by another
// until one would block, and the driver reads on after a hang-up until the end shows.
#include "platform/comm/net/Socket.h"

// Winsock's headers first, in this order: the others need its types.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <mstcpip.h>
#include <windows.h>
// clang-format on

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace sarnel::win {

namespace {

// Winsock for the life of the process, started by the first socket call that needs it.
class Winsock {
public:
    Winsock() : FError(::WSAStartup(MAKEWORD(2, 2), &FData)) {}
    ~Winsock() {
        if (FError == 0) ::WSACleanup();
    }
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
    int Error() const { return FError; }

private:
    WSADATA FData{};
    int FError;
};

int startWinsock() {
    static Winsock winsock;
    return winsock.Error();
}

SOCKET socketOf(std::intptr_t s) {
    return static_cast<SOCKET>(s);
}

WSAEVENT eventOf(std::intptr_t e) {
    return reinterpret_cast<WSAEVENT>(e);
}

// A Winsock error as the layer's Win32 number (Winsock's numbers are Win32 error codes, and
// these are the layer's: the same mapping as its errno table). The ones mapped say all there is;
// for the rest the system's own text says more.
SocketError errorOf(int e) {
    SocketError error{e, ERROR_GEN_FAILURE, false, SocketWords::None};
    switch (e) {
    case WSAECONNREFUSED:
        error.Win32 = ERROR_CONNECTION_REFUSED;
        break;
    case WSAENETUNREACH:
        error.Win32 = ERROR_NETWORK_UNREACHABLE;
        break;
    case WSAEHOSTUNREACH:
        error.Win32 = ERROR_HOST_UNREACHABLE;
        break;
    case WSAECONNRESET:
        error.Win32 = ERROR_NETNAME_DELETED; // the far end reset the connection
        break;
    case WSAECONNABORTED:
        error.Win32 = ERROR_CONNECTION_ABORTED;
        break;
    case WSAETIMEDOUT:
        error.Win32 = ERROR_SEM_TIMEOUT;
        error.TimedOut = true;
        break;
    case WSAENOBUFS:
    case WSA_NOT_ENOUGH_MEMORY:
        error.Win32 = ERROR_NOT_ENOUGH_MEMORY;
        break;
    case WSAEMFILE:
        error.Win32 = ERROR_TOO_MANY_OPEN_FILES;
        break;
    case WSAEACCES:
        error.Win32 = ERROR_ACCESS_DENIED;
        break;
    case WSAEINVAL:
        error.Win32 = ERROR_INVALID_PARAMETER;
        break;
    default:
        error.Words = SocketWords::System; // it failed or went away, for the system's reason
        break;
    }
    return error;
}

SocketError lastError() {
    return errorOf(::WSAGetLastError());
}

int clamp(std::size_t n) {
    return static_cast<int>(std::min<std::size_t>(n, INT_MAX));
}

// What the system recorded, as the wait's events.
unsigned eventsOf(const WSANETWORKEVENTS& ne) {
    unsigned out = 0;
    if (ne.lNetworkEvents & FD_READ) out |= kWaitInput;
    if (ne.lNetworkEvents & FD_WRITE) out |= kWaitOutput;
    if (ne.lNetworkEvents & FD_CLOSE) {
        out |= kWaitInput | kWaitHangup;
        if (ne.iErrorCode[FD_CLOSE_BIT]) out |= kWaitError;
    }
    return out;
}

} // namespace

int ResolveAddresses(const std::string& host, std::uint16_t port, bool numeric,
                     std::vector<SocketAddress>& out) {
    if (int e = startWinsock()) return e;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (numeric ? AI_NUMERICHOST : AI_ADDRCONFIG);
    addrinfo* list = nullptr;
    if (int e = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list)) return e;
    out.clear();
    for (const addrinfo* a = list; a; a = a->ai_next) {
        SocketAddress s;
        if (a->ai_addrlen > s.Bytes.size()) continue;
        s.Family = a->ai_family;
        s.Type = a->ai_socktype;
        s.Protocol = a->ai_protocol;
        std::memcpy(s.Bytes.data(), a->ai_addr, a->ai_addrlen);
        s.Length = a->ai_addrlen;
        out.push_back(s);
    }
    ::freeaddrinfo(list);
    return 0;
}

ResolverResult ClassifyResolver(int code) {
    if (code == 0) return ResolverResult::Found;
    if (code == EAI_NONAME || code == EAI_NODATA) return ResolverResult::UnknownHost;
    if (code == EAI_AGAIN) return ResolverResult::Again;
    if (code == EAI_MEMORY || code == WSAENOBUFS) return ResolverResult::NoMemory;
    if (code == WSA_E_CANCELLED || code == WSAECANCELLED) return ResolverResult::Canceled;
    return ResolverResult::Failed;
}

NetSocket::~NetSocket() {
    Close();
}

NetSocket::NetSocket(NetSocket&& other) noexcept
    : FSocket(std::exchange(other.FSocket, -1)), FEvent(std::exchange(other.FEvent, 0)),
      FKept(std::exchange(other.FKept, 0)), FEndError(other.FEndError.exchange(0)) {}

NetSocket& NetSocket::operator=(NetSocket&& other) noexcept {
    if (this != &other) {
        Close();
        FSocket = std::exchange(other.FSocket, -1);
        FEvent = std::exchange(other.FEvent, 0);
        FKept = std::exchange(other.FKept, 0);
        FEndError = other.FEndError.exchange(0);
    }
    return *this;
}

bool NetSocket::Valid() const noexcept {
    return socketOf(FSocket) != INVALID_SOCKET;
}

void NetSocket::Close() noexcept {
    // Closing the socket ends its association with the event.
    if (Valid()) ::closesocket(socketOf(FSocket));
    if (FEvent) ::WSACloseEvent(eventOf(FEvent));
    FSocket = static_cast<std::intptr_t>(INVALID_SOCKET);
    FEvent = 0;
    FKept = 0;
    FEndError = 0;
}

NetSocket NetSocket::Connect(const SocketAddress& a, bool& pending, SocketError& error) {
    pending = false;
    if (int e = startWinsock()) {
        error = errorOf(e);
        return {};
    }
    const SOCKET s = ::WSASocketW(a.Family, a.Type, a.Protocol, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        error = lastError();
        return {};
    }
    const WSAEVENT ev = ::WSACreateEvent();
    if (ev == WSA_INVALID_EVENT) {
        error = lastError();
        ::closesocket(s);
        return {};
    }
    NetSocket socket(static_cast<std::intptr_t>(s), reinterpret_cast<std::intptr_t>(ev));
    u_long on = 1; // WSAEventSelect makes it non-blocking too; said here as well
    if (::ioctlsocket(s, FIONBIO, &on) != 0 ||
        ::WSAEventSelect(s, ev, FD_READ | FD_WRITE | FD_CLOSE | FD_CONNECT) != 0) {
        error = lastError();
        return {};
    }
    if (::connect(s, reinterpret_cast<const sockaddr*>(a.Bytes.data()),
                  static_cast<int>(a.Length)) == 0)
        return socket;
    const int e = ::WSAGetLastError();
    if (e != WSAEWOULDBLOCK && e != WSAEINPROGRESS) {
        error = errorOf(e);
        return {};
    }
    pending = true;
    return socket;
}

bool NetSocket::AwaitConnect(TimePoint until, SocketError& error) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0) {
            error = errorOf(WSAETIMEDOUT);
            return false;
        }
        const DWORD ms = static_cast<DWORD>(std::min<long long>(left.count(), INFINITE - 1));
        if (::WaitForSingleObject(eventOf(FEvent), ms) != WAIT_OBJECT_0) continue;
        WSANETWORKEVENTS ne{};
        if (::WSAEnumNetworkEvents(socketOf(FSocket), eventOf(FEvent), &ne) != 0) {
            error = lastError();
            return false;
        }
        // What came with the connect's outcome is the driver's to see, at its first wait.
        FKept |= eventsOf(ne);
        if ((ne.lNetworkEvents & FD_CLOSE) && ne.iErrorCode[FD_CLOSE_BIT])
            FEndError = ne.iErrorCode[FD_CLOSE_BIT];
        if (!(ne.lNetworkEvents & FD_CONNECT)) continue;
        if (const int e = ne.iErrorCode[FD_CONNECT_BIT]) {
            error = errorOf(e);
            return false;
        }
        if (FKept) ::WSASetEvent(eventOf(FEvent));
        error = {};
        return true;
    }
}

void NetSocket::SetOptions() {
    const SOCKET s = socketOf(FSocket);
    const BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    // A far end that vanished without a word is found after 10 s of silence and the system's
    // probes 5 s apart (ten of them: the count is the system's own here).
    tcp_keepalive keepalive{1, 10000, 5000};
    DWORD bytes = 0;
    ::WSAIoctl(s, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &bytes, nullptr,
               nullptr);
    // Every segment acknowledged at once, for the far end that sends with Nagle on: what
    // AcknowledgeAtOnce asks for after each read on Linux, said once for the socket here.
    DWORD frequency = 1;
    ::WSAIoctl(s, SIO_TCP_SET_ACK_FREQUENCY, &frequency, sizeof frequency, nullptr, 0, &bytes,
               nullptr, nullptr);
}

SocketStatus NetSocket::Send(const std::uint8_t* p, std::size_t n, std::size_t& sent,
                             SocketError& error) {
    sent = 0;
    // On until a send would block, so that the system signals room for more.
    while (sent < n) {
        const int w =
            ::send(socketOf(FSocket), reinterpret_cast<const char*>(p + sent), clamp(n - sent), 0);
        if (w == SOCKET_ERROR) {
            const int e = ::WSAGetLastError();
            if (e == WSAEWOULDBLOCK) return sent ? SocketStatus::Done : SocketStatus::WouldBlock;
            if (e == WSAEINTR && sent == 0) return SocketStatus::Interrupted;
            error = errorOf(e);
            return e == WSAESHUTDOWN || e == WSAENOTCONN ? SocketStatus::Gone
                                                         : SocketStatus::Failed;
        }
        sent += static_cast<std::size_t>(w);
    }
    return SocketStatus::Done;
}

SocketStatus NetSocket::Receive(std::uint8_t* p, std::size_t n, std::size_t& got,
                                SocketError& error) {
    got = 0;
    const int r = ::recv(socketOf(FSocket), reinterpret_cast<char*>(p), clamp(n), 0);
    if (r > 0) {
        got = static_cast<std::size_t>(r);
        return SocketStatus::Done;
    }
    if (r == 0) {
        // The end of the stream; a reset shows as one where the system has already told the
        // connection's end (Wine), and FD_CLOSE said so.
        if (const int e = FEndError.load()) {
            error = errorOf(e);
            return SocketStatus::Failed;
        }
        return SocketStatus::Done;
    }
    const int e = ::WSAGetLastError();
    if (e == WSAEWOULDBLOCK) return SocketStatus::WouldBlock;
    if (e == WSAEINTR) return SocketStatus::Interrupted;
    error = errorOf(e);
    return SocketStatus::Failed;
}

void NetSocket::AcknowledgeAtOnce() {
    // SetOptions asked for every segment to be acknowledged at once.
}

// Winsock does not tell how much of what send took is still unsent (nothing like Linux's
// TIOCOUTQ; SIO_IDEAL_SEND_BACKLOG_QUERY is a recommendation, not a count), so bytes handed to
// send count as gone: EV_TXEMPTY comes once the socket has taken them.
std::size_t NetSocket::Unsent() const {
    return 0;
}

WaitSource NetSocket::Source(unsigned events) const {
    return {FEvent, events};
}

unsigned NetSocket::Happened(unsigned /*reported*/) {
    unsigned out = std::exchange(FKept, 0u);
    WSANETWORKEVENTS ne{};
    if (::WSAEnumNetworkEvents(socketOf(FSocket), eventOf(FEvent), &ne) != 0)
        return out | kWaitError;
    if ((ne.lNetworkEvents & FD_CLOSE) && ne.iErrorCode[FD_CLOSE_BIT])
        FEndError = ne.iErrorCode[FD_CLOSE_BIT];
    return out | eventsOf(ne);
}

} // namespace sarnel::win
