/*
 * Runs a Telnet server for one connection on a thread of its own, which accepts, reads, takes the
 * bytes apart, records data and COM-PORT requests and answers them. The test's calls take FLock to
 * change settings or send bytes, or wait on FChanged until the records meet their condition. Two
 * eventfds wake the thread: FStop ends it and FWake makes it look at FCloseAsked. While the thread
 * runs it alone closes FClient; the destructor does so after the join.
 */
#include "tests/support/RfcServer.h"

#include "tests/support/FdWait.h"

#include <arpa/inet.h>
#include <cerrno>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sarnel::test {

namespace {
// The four verbs are contiguous, 251 to 254, and parse relies on that for its range test.
constexpr std::uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254,
                       CPO = 44;
} // namespace

RfcServer::RfcServer(Option option) : FOption(option) {
    FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port lets the kernel choose a free one, which getsockname reads back into the
    // same structure.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(FListen, 1) != 0 ||
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("RfcServer: listen");
    FPort = ntohs(a.sin_port);
    FStop = ::eventfd(0, EFD_CLOEXEC);
    FWake = ::eventfd(0, EFD_CLOEXEC);
    // Started last, because the thread uses the listening socket and the eventfds from its first
    // lines on.
    FThread = std::thread([this] { run(); });
}

RfcServer::~RfcServer() {
    Signal(FStop);
    // Every wait of the server's thread watches FStop.
    FThread.join();
    // run returns on a stop without closing the connection, so one that is still open is closed
    // here.
    if (FClient >= 0) ::close(FClient);
    ::close(FListen);
    ::close(FStop);
    ::close(FWake);
}

void RfcServer::SetAnswering(bool on, std::uint32_t baudOverride) {
    std::lock_guard lock(FLock);
    FAnswering = on;
    FBaudOverride = baudOverride;
}

void RfcServer::WithholdAnswers(std::function<bool(const Request&)> withhold) {
    std::lock_guard lock(FLock);
    // The function is later called on the server's thread with FLock held. The mutex is not
    // recursive, so withhold must not call back into methods that take it, such as Requests or
    // Send.
    FWithhold = std::move(withhold);
}

void RfcServer::write(const std::string& bytes) {
    // A client that does not read holds this write for a while, never past the server's stop.
    WaitResult why{};
    // Callers hold FLock throughout, so an answer and a test's Send cannot interleave their bytes.
    // The price is that a client that does not read blocks the other locked calls for up to 10 s.
    const std::size_t done = WriteAll(FClient, bytes, FStop, In(std::chrono::seconds(10)), &why);
    if (why == WaitResult::TimedOut)
        ADD_FAILURE() << "RfcServer: the client took " << done << " of " << bytes.size()
                      << " bytes within 10 s";
}

void RfcServer::Send(const std::string& bytes) {
    std::unique_lock lock(FLock);
    // The kernel completes a connect before this server's thread takes the connection.
    FChanged.wait_for(lock, std::chrono::seconds(10), [&] { return FAccepted; });
    // When no client came in time, or the connection has already ended, nothing is sent and no
    // failure is reported.
    if (FClient >= 0) write(bytes);
}

void RfcServer::Notify(std::uint8_t command, std::uint8_t value) {
    std::string m{char(IAC), char(SB), char(CPO), char(command), char(value)};
    // A value of 255 must be doubled, or the client would take it for the start of a command:
    // command 107 with value 255 goes out as 255 250 44 107 255 255 255 240.
    if (value == IAC) m.push_back(char(IAC));
    m += {char(IAC), char(SE)};
    Send(m);
}

void RfcServer::Close(bool reset) {
    std::unique_lock lock(FLock);
    // Unlike Send, this does not wait for a connection to be taken.
    if (FClient < 0) return;
    if (reset) {
        // The server's thread may be in a poll on the socket, which a close does not wake: it
        // does the close itself, and this waits until it has.
        FCloseAsked = true;
        Signal(FWake);
        // The wait releases FLock, which the thread needs to get to closeClient.
        FChanged.wait_for(lock, std::chrono::seconds(10), [&] { return FClient < 0; });
        if (FClient >= 0) ADD_FAILURE() << "RfcServer: the connection was not reset within 10 s";
    } else {
        // Wakes the server's poll; its thread closes the descriptor.
        ::shutdown(FClient, SHUT_RDWR);
        // After the shutdown the thread's recv comes to 0, the same path as a client that left,
        // and closeClient runs without the linger option.
        FChanged.wait_for(lock, std::chrono::seconds(10), [&] { return FClient < 0; });
        if (FClient >= 0) ADD_FAILURE() << "RfcServer: the connection was not closed within 10 s";
    }
}

void RfcServer::closeClient() {
    if (FCloseAsked) {
        // Lingering on with a time of 0 makes close send a reset and discard unsent data, instead
        // of the orderly end.
        linger l{1, 0};
        ::setsockopt(FClient, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(FClient);
    FClient = -1;
    FCloseAsked = false;
    FChanged.notify_all();
}

bool RfcServer::WaitData(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(FLock);
    // FData is never cleared, so n counts from the start of the connection, not from this call.
    return FChanged.wait_for(lock, limit, [&] { return FData.size() >= n; });
}

std::string RfcServer::Data() {
    std::lock_guard lock(FLock);
    return FData;
}

bool RfcServer::WaitRequest(std::uint8_t command, std::uint32_t value,
                            std::chrono::milliseconds limit) {
    std::unique_lock lock(FLock);
    // The whole record is searched, so a request that arrived before the call satisfies it at
    // once. To wait for a repeat of the same request, a test has to count entries in Requests.
    return FChanged.wait_for(lock, limit, [&] {
        for (const Request& r : FRequests)
            if (r.Command == command && r.Value == value) return true;
        return false;
    });
}

bool RfcServer::WaitCommand(std::uint8_t command, std::chrono::milliseconds limit) {
    std::unique_lock lock(FLock);
    return FChanged.wait_for(lock, limit, [&] {
        for (const Request& r : FRequests)
            if (r.Command == command) return true;
        return false;
    });
}

std::vector<RfcServer::Request> RfcServer::Requests() {
    std::lock_guard lock(FLock);
    return FRequests;
}

// Takes the inside of a subnegotiation, already undoubled: the option, the command, then the
// value's bytes. Other options and bodies without a command are dropped.
void RfcServer::request(const std::vector<std::uint8_t>& body) {
    if (body.size() < 2 || body[0] != CPO) return;
    const std::uint8_t command = body[1];
    std::uint32_t value = 0;
    // The value is big-endian: bytes 00 00 25 80 build up to 0x2580, which is 9600. No value bytes
    // give 0.
    for (std::size_t i = 2; i < body.size(); ++i)
        value = (value << 8) | body[i];
    // Recorded before any decision about answering, so the waits also see requests that are
    // withheld or refused an answer.
    FRequests.push_back({command, value});
    FChanged.notify_all();
    if (!FAnswering || FOption != Agree || command > 12 || command == 0) return;
    if (FWithhold && FWithhold(FRequests.back())) return;
    std::string answer{char(IAC), char(SB), char(CPO), char(command + 100)};
    if (command == 1 && FBaudOverride) value = FBaudOverride;
    // The answer has as many value bytes as the request. For command 1 with four of them,
    // body.size() is 6, so the shifts run 24, 16, 8, 0 and 9600 goes out as 00 00 25 80. The other
    // commands send the low byte of the value in each place.
    for (std::size_t i = 2; i < body.size(); ++i) {
        const auto b =
            static_cast<std::uint8_t>(command == 1 ? value >> (8 * (body.size() - 1 - i)) : value);
        answer.push_back(char(b));
        if (b == IAC) answer.push_back(char(IAC));
    }
    answer += {char(IAC), char(SE)};
    write(answer);
}

// A server's view of Telnet: enough to take the client's data and requests apart.
void RfcServer::parse(std::uint8_t c) {
    // States: 0 plain data, 1 after an IAC, 2 awaiting a negotiation's option, 3 inside a
    // subnegotiation, 4 after an IAC inside one. They live in members, so a command split across
    // two reads continues where it stopped.
    switch (FState) {
    case 0:
        if (c == IAC)
            FState = 1;
        else
            FData.push_back(char(c));
        break;
    case 1:
        if (c == IAC) {
            FData.push_back(char(IAC));
            FState = 0;
        } else if (c == SB) {
            FSub.clear();
            FState = 3;
        } else if (c >= WILL && c <= DONT) {
            FVerb = c;
            FState = 2;
        } else {
            // Commands without an option byte, such as NOP, are swallowed here.
            FState = 0;
        }
        break;
    case 2: // the option of a negotiation
        // WILL for COM-PORT gets DO, DONT or silence according to FOption. WILL for another option
        // gets DO, a DO for any option gets WILL, and WONT and DONT get no reply.
        if (FVerb == WILL && c == CPO && FOption != Ignore)
            write({char(IAC), char(FOption == Agree ? DO : DONT), char(CPO)});
        else if (FVerb == WILL && c != CPO)
            write({char(IAC), char(DO), char(c)});
        else if (FVerb == DO)
            write({char(IAC), char(WILL), char(c)});
        (void)WONT;
        FState = 0;
        break;
    case 3: // inside a subnegotiation
        if (c == IAC)
            FState = 4;
        else
            FSub.push_back(c);
        break;
    default:
        if (c == SE) {
            request(FSub);
            FState = 0;
        } else {
            FSub.push_back(c); // IAC IAC
            FState = 3;
        }
        break;
    }
}

void RfcServer::run() {
    if (WaitFd(FListen, POLLIN, FStop, NoDeadline) != WaitResult::Ready) return;
    {
        std::lock_guard lock(FLock);
        FClient = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        // Without this, a small send could be held until the client acknowledges the one before
        // it, merging pieces that a test sends apart.
        const int on = 1;
        ::setsockopt(FClient, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        FAccepted = true;
    }
    FChanged.notify_all();
    std::vector<std::uint8_t> buffer(65536);
    for (;;) {
        int fd;
        {
            std::lock_guard lock(FLock);
            fd = FClient;
        }
        // The listener is not accepted from again: once the connection is gone the thread only
        // waits for the stop.
        if (fd < 0) {
            WaitFd(FStop, POLLIN, -1, NoDeadline);
            return;
        }
        // Only this thread closes FClient, so fd stays valid through the wait.
        pollfd fds[3] = {{fd, POLLIN, 0}, {FStop, POLLIN, 0}, {FWake, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents & POLLIN) return;
        // Held for the rest of the round, since parse changes the shared records and may write to
        // the client.
        std::lock_guard lock(FLock);
        if (fds[2].revents & POLLIN) {
            // The read sets the eventfd back to 0; otherwise each later poll would return at once.
            std::uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(FWake, &count, sizeof count);
        }
        // Looked at before the socket is read, so a requested reset drops data that is still
        // waiting.
        if (FCloseAsked) {
            closeClient();
            continue;
        }
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const ssize_t r = ::recv(FClient, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) { // the client left
            closeClient();
            continue;
        }
        if (r < 0) continue;
        for (ssize_t i = 0; i < r && FClient >= 0; ++i)
            parse(buffer[static_cast<std::size_t>(i)]);
        // parse stores plain data without notifying, so this one call per read wakes WaitData.
        FChanged.notify_all();
    }
}

} // namespace sarnel::test
