// The system's TCP sockets as the network driver uses them: name lookup, a non-blocking
// connection, sending and receiving without blocking, and what the device core's wait blocks on
// for a socket. One file per system implements this header (posix/, win/).
//
// It declares only plain types, so that the Winsock file never meets the layer's own Win32-like
// declarations: failures come back as the system's own code together with the Win32 number that
// stands for it, which the callers turn into the layer's reasons.
#pragma once

#include "platform/comm/core/Wait.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sarnel::win {

// One address the resolver gave, in the form the system's socket calls take.
struct SocketAddress {
    int Family = 0;
    int Type = 0;
    int Protocol = 0;
    std::array<unsigned char, 128> Bytes{}; // a sockaddr_storage's size on every system
    std::size_t Length = 0;
};

// What a resolver result means to a caller.
enum class ResolverResult : std::uint8_t {
    Found,
    UnknownHost, // no such name
    Again,       // the resolver could not ask (no server answered, no network)
    NoMemory,
    Canceled,
    Failed, // any other failure of the resolver's
};

// Looks host up for a TCP connection to port: numeric takes it only as an address, without the
// resolver; otherwise only the families this machine has addresses of. Returns 0 or the
// resolver's own result code (EAI_* on POSIX, a Winsock error on Windows).
int ResolveAddresses(const std::string& host, std::uint16_t port, bool numeric,
                     std::vector<SocketAddress>& out);
ResolverResult ClassifyResolver(int code);

// Whose words say more of a failure than its Win32 number: none (the number says it all),
// strerror's for an errno value, or the system's own for its error code (FormatMessage).
enum class SocketWords : std::uint8_t { None, Errno, System };

// A failed socket call, in plain numbers.
struct SocketError {
    int Code = 0;            // the system's own number: errno, or a Winsock error
    std::uint32_t Win32 = 0; // the Win32 number that stands for it (0: none)
    bool TimedOut = false;   // the system gave the connection (or its attempt) up
    SocketWords Words = SocketWords::None;
};

enum class SocketStatus : std::uint8_t {
    Done,
    WouldBlock,  // nothing could move now; the wait reports when it can
    Interrupted, // a signal came first: try again
    Gone,        // the connection is gone, and the system says no more than that (SocketError)
    Failed,      // the connection failed; SocketError says why
};

// A connected (or connecting) TCP socket, owned; every call is non-blocking.
class NetSocket {
public:
    NetSocket() = default;
    ~NetSocket();
    NetSocket(NetSocket&& other) noexcept;
    NetSocket& operator=(NetSocket&& other) noexcept;
    NetSocket(const NetSocket&) = delete;
    NetSocket& operator=(const NetSocket&) = delete;

    // A socket for a's family whose connection to a has begun: pending says it is under way.
    // An invalid socket with error set when the system refused either.
    static NetSocket Connect(const SocketAddress& a, bool& pending, SocketError& error);
    // Waits until the connection under way is made (true, error cleared) or failed (false,
    // error set), or until passes (false, error.TimedOut set). Done once, before any other call.
    bool AwaitConnect(TimePoint until, SocketError& error);
    // Nagle off, keepalive on: a far end gone without a word is found after 10 s of silence
    // and probes 5 s apart (three on Linux, about 25 s in all; the system's ten on Windows).
    void SetOptions();

    bool Valid() const noexcept;

    // Sends up to n bytes: sent says how many went. A short send is followed by a wait for
    // output, which the wait then reports (on Windows: which the system then signals).
    SocketStatus Send(const std::uint8_t* p, std::size_t n, std::size_t& sent, SocketError& error);
    // Takes up to n bytes; Done with got == 0 is the end of the stream.
    SocketStatus Receive(std::uint8_t* p, std::size_t n, std::size_t& got, SocketError& error);
    // Has the system acknowledge what was just read at once, not after the delayed-ACK time
    // (where the system lets a program ask for that).
    void AcknowledgeAtOnce();
    // Bytes handed to Send that the system still holds unsent (where it tells; 0 where not).
    std::size_t Unsent() const;

    // What the device core's wait blocks on for events (kWaitInput, kWaitOutput).
    WaitSource Source(unsigned events) const;
    // What happened, from what the wait reported for Source: on POSIX the same, at no cost; on
    // Windows, what the system recorded for the socket since the last look, which it resets.
    unsigned Happened(unsigned reported);

    void Close() noexcept;

private:
    NetSocket(std::intptr_t socket, std::intptr_t event) noexcept
        : FSocket(socket), FEvent(event) {}

    std::intptr_t FSocket = -1; // a descriptor, or a SOCKET (whose invalid value is also -1)
    std::intptr_t FEvent = 0;   // Windows: the event the system signals for the socket
    unsigned FKept = 0;         // Windows: what a look of the connect's own found, for Happened
    // Windows: the error the system said the connection ended with (a reset), for the read that
    // meets the end; set under the device's lock while a read may run without it.
    std::atomic<int> FEndError{0};
};

} // namespace sarnel::win
