// The simulated loop-back plug: process-wide control state per plug name, and the driver
// that an open device of that name runs on.
#pragma once

#include "platform/comm/core/Device.h"
#include "platform/comm/LoopControl.h"

#include <deque>
#include <map>
#include <mutex>

namespace sarnel::win {

class LoopDriver;

class LoopPlug {
public:
    explicit LoopPlug(std::string name) : FName(std::move(name)) {}

    const std::string& Name() const { return FName; }

    // Opening: refuses a second open; the device is remembered for the control calls.
    DWORD BeginOpen();
    void Opened(const std::shared_ptr<Device>& device, LoopDriver* driver);
    void Closed();

    // Counts the call and returns the queued failure for it, if any.
    DWORD Intercept(std::string_view call);

    // Control state, under the plug's own lock. Lock order: a device's lock, then this one.
    struct Faults {
        LoopFault Fault;
        unsigned Count;
        unsigned After; // clean bytes still to pass first
    };
    struct Forced {
        bool Held[4] = {};
        bool State[4] = {};
    };
    // How many of the next n received bytes arrive clean (and counts them as passed).
    std::size_t CleanAhead(std::size_t n);
    // The fault of the next received byte; call only when CleanAhead gave 0.
    LoopFault TakeFault();
    Forced ForcedLines() const;
    LoopWiring Wiring() const;
    bool Pacing() const;
    bool Plugged() const;

    void RecordDcb(const DCB& dcb);
    void RecordTimeouts(const COMMTIMEOUTS& timeouts);
    void RecordQueues(DWORD in, DWORD out);
    void RecordMask(DWORD mask);
    void RecordOutputs(bool dtr, bool rts);

private:
    friend class LoopControl;
    // Runs f(driver, sink) on the open device, under its lock; nothing when closed.
    template <class F> void onDevice(F&& f);

    const std::string FName;
    mutable std::mutex FLock;
    bool FOpen = false;
    std::weak_ptr<Device> FDevice;
    LoopDriver* FDriver = nullptr;
    bool FPacing = true;
    bool FPlugged = true;
    std::map<std::string, unsigned, std::less<>> FCounts;
    std::map<std::string, std::deque<DWORD>, std::less<>> FFailures;
    std::deque<Faults> FFaults;
    Forced FForced;
    LoopWiring FWiring;
    DCB FLastDcb{};
    COMMTIMEOUTS FLastTimeouts{};
    LoopQueueSizes FLastQueues{};
    DWORD FLastMask = 0;
    bool FDtr = false;
    bool FRts = false;

    friend class LoopDriver;
};

class LoopDriver final : public Driver {
public:
    explicit LoopDriver(std::shared_ptr<LoopPlug> plug);

    DWORD Intercept(std::string_view call) override { return FPlug->Intercept(call); }
    void QueuesSet(DWORD in, DWORD out) override;
    void TimeoutsSet(const COMMTIMEOUTS& t) override { FPlug->RecordTimeouts(t); }
    void MaskSet(DWORD mask) override { FPlug->RecordMask(mask); }

    DWORD Configure(const DCB& dcb) override;
    DWORD ModemStatus(DWORD& status) override;
    DWORD Escape(DWORD function) override;
    DWORD Transmit(const std::uint8_t* p, std::size_t n, std::size_t& accepted,
                   TimePoint now) override;
    DWORD Pump(DriverSink& sink, TimePoint now, bool fresh) override;
    std::size_t OutQueue() override { return FLine.Size(); }
    void Purge(bool tx, bool rx) override;
    TimePoint Deadline() override;
    void Close() override;

    // Control from the plug, under the device's lock.
    void Ring();
    void LinesChanged() { updateLines(); }
    void PacingChanged(TimePoint now);

private:
    DWORD inputs() const; // MS_* bits as the far side presents them
    void deliverFaulty(std::uint8_t byte, LoopFault fault);
    bool transmitHeld() const;
    void deliver(const std::uint8_t* p, std::size_t n);
    void arrive(const std::uint8_t* p, std::size_t n); // off the line: bytes, then a break due
    void deliverBreak();
    void updateLines();
    Clock::duration frameTime() const;

    std::shared_ptr<LoopPlug> FPlug;
    DCB FDcb = Device::DefaultDcb();
    bool FDtr = false;
    bool FRts = false;
    ByteQueue FLine{Device::kDefaultQueueSize};
    // A break sent while bytes were on the line arrives behind them: how many are ahead of it.
    std::optional<std::size_t> FBreakBehind;
    TimePoint FNextArrival{};
    DWORD FInputs = 0;
    std::vector<std::uint8_t> FScratch;
};

} // namespace sarnel::win
