// A pseudo-terminal that stands in for a serial port with a loop-back plug: the test opens the
// slave side through the serial API, and the master side echoes every byte back (or, with
// echo off, lets the test read and write it).
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

namespace sarnel::test {

class PtyPlug {
public:
    enum Mode { Echo, Manual, Packet };
    // Packet: manual, with the master in packet mode (TIOCPKT), which reports flushes.
    explicit PtyPlug(Mode mode = Echo);
    ~PtyPlug();
    PtyPlug(const PtyPlug&) = delete;
    PtyPlug& operator=(const PtyPlug&) = delete;

    // The slave's path, for CreateFileA.
    const std::string& Path() const { return FPath; }
    int Master() const { return FMaster; }
    // A descriptor of the slave side, for looking at its termios.
    int Slave() const { return FHold; }

    // Closes the master (and stops echoing): the device vanishes under an open port.
    void CloseMaster();

    // Manual mode: write to / read from the master. Write waits up to limit for room and fails
    // the test (false) when the slave side has not taken every byte by then; Read waits up to
    // limit for n bytes and returns what came.
    bool Write(std::string_view bytes, std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::string Read(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Packet mode: waits up to limit for control packets until one carries any of the status
    // bits (TIOCPKT_FLUSHREAD, TIOCPKT_FLUSHWRITE, ...); false when none came.
    bool WaitForPacket(int bits, std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    void echo();

    std::string FPath;
    int FMaster = -1; // non-blocking: no thread of the plug ever blocks on it
    int FHold = -1; // a slave descriptor kept open so the master never sees a hang-up
    int FStop = -1; // eventfd that ends the echo thread, and any wait of the plug
    std::thread FEcho;
};

} // namespace sarnel::test
