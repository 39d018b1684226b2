// A TCP peer of the test's own for socket:// ports, alike on POSIX and Windows: it listens on
// 127.0.0.1 at a port of the system's choosing and holds one connection at a time. Every call
// that waits is bounded by its limit; one thread at a time uses a peer.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace sarnel::test {

class LoopbackPeer {
public:
    // Listens; throws std::runtime_error when the system refuses.
    LoopbackPeer();
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    int Port() const { return FPort; }
    std::string Name() const { return "socket://127.0.0.1:" + std::to_string(FPort); }

    // Takes the next connection (ending the one held); false when none came within limit.
    bool Accept(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Whether a connection waits to be taken, without waiting.
    bool Pending();
    // Sends all of bytes; false when the connection failed or limit passed first.
    bool Send(std::string_view bytes, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Receives n bytes; fewer when the connection ended or limit passed first.
    std::string Receive(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Ends the connection held: a plain close, or a reset.
    void Drop(bool reset = false);
    // Stops listening: a connection asked for from now on is refused.
    void StopListening();

private:
    std::intptr_t FListen = -1; // a descriptor or a SOCKET; -1 for none on both
    std::intptr_t FClient = -1;
    int FPort = 0;
};

} // namespace sarnel::test
