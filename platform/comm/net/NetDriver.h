// The network driver: a remote serial port over TCP, either Telnet with the COM-PORT-OPTION
// (rfc2217://) or raw data (socket://). The socket is among what the waiting threads wait on,
// like a tty's descriptor; no thread of its own, and no timer but the answer deadlines and, while
// someone waits for EV_TXEMPTY, the look at the socket's send queue.
//
// Settings go to the server as requests and do not wait; the server's answers are what
// ReadBack reports (RemoteSettings keeps that account). Nothing goes to the far device before
// the program's first SetCommState.
//
// What a port holds of the far end's data is its input queue and one read's worth (64 KiB):
// the next read waits until the input queue has taken the last one, so a program that reads
// more slowly than the far end sends holds the far end back through TCP, as a tty holds back
// its device. What it has read is acknowledged at once.
#pragma once

#include "platform/comm/core/DeviceName.h"
#include "platform/comm/core/Driver.h"
#include "platform/comm/net/NetSettings.h"
#include "platform/comm/net/Socket.h"
#include "platform/comm/net/TelnetCodec.h"

#include <memory>
#include <optional>

namespace sarnel::win {

class NetDriver final : public Driver {
public:
    // Connects (bounded by RemoteConnectTimeout); on failure returns null and sets error.
    static std::unique_ptr<NetDriver> Open(const RemoteAddress& address, DWORD& error);
    ~NetDriver() override;

    void MaskSet(DWORD mask) override;
    DWORD Configure(const DCB& dcb) override;
    DWORD ModemStatus(DWORD& status) override;
    DWORD Escape(DWORD function) override;
    DWORD Transmit(const std::uint8_t* p, std::size_t n, std::size_t& accepted,
                   TimePoint now) override;
    DWORD Pump(DriverSink& sink, TimePoint now, bool fresh) override;
    void WaitResult(unsigned reported) override;
    std::size_t OutQueue() override;
    bool HoldsOutput() override;
    void Purge(bool tx, bool rx) override;
    TimePoint Deadline() override;
    void WaitSources(bool wantInput, bool wantOutput, DWORD waitMask,
                     std::vector<WaitSource>& sources) override;
    void Close() override;
    bool Awaiting() override;
    DWORD ReadBack(DCB& dcb) override;
    void Properties(COMMPROP& prop) override;

private:
    NetDriver() = default;
    bool speaksComPort() const;
    void answered(const ComPortMessage& m, DriverSink& sink);
    void expire(TimePoint now);
    std::vector<std::uint8_t>& output();
    // Writes what is queued; unlocked: without the device's lock (DriverSink::ReleaseLock).
    DWORD flush(bool unlocked, TimePoint now);
    DWORD readSome(DriverSink& sink, bool& more);
    void deliver(DriverSink& sink);
    // The connection ended. The kernel tells one call why (a timeout, a reset) and the rest
    // only that the socket is gone, and a read and a write may meet it on two threads at once:
    // the first reason met stands for every call after it. Under the device's lock.
    DWORD ended(const ErrorReason& reason);
    DWORD socketFailure(const SocketError& error);

    NetSocket FSocket;
    std::optional<ErrorReason> FEnd; // why the connection ended, once it has
    RemoteProtocol FProtocol = RemoteProtocol::Raw;
    std::unique_ptr<TelnetCodec> FCodec; // rfc2217 only
    RemoteSettings FSettings;
    bool FConfigured = false;       // the device core's first DCB came
    std::uint32_t FModemMask = ~0u; // last sent; ~0 for none yet
    std::uint32_t FLineMask = ~0u;
    DWORD FLines = 0;        // MS_* as the server last reported them
    bool FSuspended = false; // the server asked us to hold our output
    bool FXoff = false;      // SETXOFF: held on our own side
    bool FInReady = false;   // the wait reported input not yet read
    bool FHungUp = false;    // the wait reported a hang-up or an error: read to the end
    bool FOutFull = false;   // the kernel took less than offered; wait until it takes more
    bool FReading = false;   // a read runs without the device's lock
    bool FWriting = false;   // a write runs without the device's lock
    bool FTxBusy = false;
    TimePoint FTxCheck = TimePoint::max();
    Clock::duration FTxBackoff{};
    std::vector<std::uint8_t> FRawOut;      // socket:// output (rfc2217 queues in its codec)
    std::vector<std::uint8_t> FSending;     // being written; others queue behind it meanwhile
    std::size_t FSent = 0;                  // of FSending
    std::vector<std::uint8_t> FRead;        // one read's bytes, as they came
    std::vector<std::uint8_t> FDecoded;     // rfc2217: their data, without the Telnet commands
    const std::uint8_t* FPending = nullptr; // in FRead or FDecoded: what the queue has not taken
    std::size_t FPendingLeft = 0;
    std::vector<ComPortMessage> FMessages;
};

} // namespace sarnel::win
