// Event objects and the one wait loop of this layer.
//
// A waiting thread blocks on its own wake-up signal (its Waiter) beside what the devices whose
// pending operations will set the awaited events say to wait on (Wait.h), and moves those
// devices' data itself when they become ready: no helper thread sits between a device and
// the thread that waits for it. SetEvent wakes only threads that are blocked on that event.
#pragma once

#include "platform/comm/core/Handles.h"
#include "platform/comm/core/Wait.h"

#include <atomic>
#include <memory>
#include <span>
#include <vector>

namespace sarnel::win {

class Device;

// One per thread that waits: a signal that others raise to wake it.
class Waiter {
public:
    Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    // Thread-safe; a wake that finds the waiter already woken costs no system call.
    void Wake();
    // Called by the owner after the wait reported its signal.
    void Drain();
    const WakeSignal& Signal() const { return FSignal; }

    static Waiter& ForThisThread();

private:
    WakeSignal FSignal;
    std::atomic<bool> FArmed{false};
};

class Event final : public HandleObject {
public:
    static constexpr HandleKind kKind = HandleKind::Event;
    Event(bool manualReset, bool initialState);

    void Set();
    void Reset();
    bool IsSignalled() const;
    // For the wait loop, which holds the sync lock: the state, and the reset that an
    // auto-reset event undergoes when it satisfies a wait.
    bool SignalledLocked() const;
    void ConsumeLocked();
    void RemoveWaiterLocked(Waiter* waiter);

    // A pending operation of the device will set this event, which is reset until then:
    // waiters drive that device.
    void ResetAndAttach(const std::shared_ptr<Device>& device);
    // The operation ended; then sets the event.
    void DetachAndSet(const Device* device);

private:
    friend DWORD WaitForEvents(std::span<const std::shared_ptr<Event>>, bool, DWORD);
    const bool FManual;
    bool FSignalled;                               // under the sync lock
    std::vector<Waiter*> FWaiters;                 // under the sync lock
    std::vector<std::shared_ptr<Device>> FDevices; // under the sync lock, one entry per operation
};

// WAIT_OBJECT_0 + index of the first signalled event (all of them with waitAll), or
// WAIT_TIMEOUT. An auto-reset event is reset by the wait it satisfies.
DWORD WaitForEvents(std::span<const std::shared_ptr<Event>> events, bool waitAll,
                    DWORD milliseconds);

} // namespace sarnel::win
