// The com driver: a COM port through kernel32, opened for overlapped I/O. The device core keeps
// its own queues, timeouts and events; this driver keeps one ReadFile pending while the input
// queue has room, one WriteFile for what the core hands over, and, while the application waits
// for line events, one WaitCommEvent. Their events are what a waiting thread waits on, so the
// waiter moves the data as it comes, and an idle port costs nothing.
#pragma once

#include "platform/comm/com/ComSystem.h"
#include "platform/comm/core/Driver.h"

#include <memory>
#include <string>

namespace sarnel::win {

class ComDriver final : public Driver {
public:
    // Opens the port of that name ("COM7"); on failure returns null and sets error (its
    // reason noted).
    static std::unique_ptr<ComDriver> Open(const std::string& name, DWORD& error);
    ~ComDriver() override;

    DWORD Configure(const DCB& dcb) override;
    DWORD ReadBack(DCB& dcb) override;
    DWORD ModemStatus(DWORD& status) override;
    DWORD Escape(DWORD function) override;
    DWORD Transmit(const std::uint8_t* p, std::size_t n, std::size_t& accepted,
                   TimePoint now) override;
    DWORD Pump(DriverSink& sink, TimePoint now, bool fresh) override;
    void WaitResult(unsigned reported) override;
    std::size_t OutQueue() override;
    void Purge(bool tx, bool rx) override;
    TimePoint Deadline() override;
    void WaitSources(bool wantInput, bool wantOutput, DWORD waitMask,
                     std::vector<WaitSource>& sources) override;
    void Close() override;
    void Properties(COMMPROP& prop) override;

private:
    explicit ComDriver(std::unique_ptr<com::ComPort> port) : FPort(std::move(port)) {}
    DWORD pumpRead(DriverSink& sink, bool look, TimePoint now);
    // Starts the next read as far as the input queue has room.
    DWORD startRead(DriverSink& sink, TimePoint now);
    void backOffEvents(TimePoint now);
    DWORD pumpWrite(DriverSink& sink, bool look);
    DWORD pumpEvents(DriverSink& sink, bool look, TimePoint now);
    // The line errors the device collected, as faults.
    DWORD collectErrors(DriverSink& sink);
    // An operation that ended with the thread that started it, not with the device: taken as
    // completed as far as it went.
    bool endedWithItsThread(std::uint32_t error, com::OpKind kind);
    // An error of a transfer or an event wait: the device's loss, or a plain failure.
    DWORD failed(std::uint32_t error, bool onRead);

    std::unique_ptr<com::ComPort> FPort;
    // What the last wait reported, not yet looked at.
    bool FReadSignalled = false;
    bool FWriteSignalled = false;
    bool FEventSignalled = false;
    // A purge aborted the pending write: its ERROR_OPERATION_ABORTED is ours.
    bool FWriteAborted = false;
    // A read that could not start while a thread set up its wait: reported by the next Pump.
    DWORD FReadError = 0;
    // The event wait was ended by a change of its mask, not by the device.
    bool FMaskChanged = false;
    // A read that ended at once with nothing, or a wait for line events that ended with no
    // event (a system that does not wait as its timeouts and masks say), is started again
    // only after a pause, doubled each time up to a second: never a loop of calls.
    TimePoint FReadRetry = TimePoint::min();
    Clock::duration FReadBackoff{};
    TimePoint FEventRetry = TimePoint::min();
    Clock::duration FEventBackoff{};
};

} // namespace sarnel::win
