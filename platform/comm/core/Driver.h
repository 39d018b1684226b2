// The small interface beneath the device core: a tty, the simulated plug, or a remote port.
// Every member is called with the device's lock held. A driver may let go of the lock for the
// length of one system call (DriverSink::ReleaseLock), so that the device's other threads are
// not held up by it: a thread that waits can be waiting again while another thread writes.
#pragma once

#include "platform/comm/core/Event.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace sarnel::win {

enum class RxFault : std::uint8_t { None, Framing, Parity, Overrun, Break };

// What a driver reports to the device core.
class DriverSink {
public:
    // Room left in the input queue.
    virtual std::size_t InputSpace() const = 0;
    // Bytes that arrived without a fault.
    virtual void Received(const std::uint8_t* p, std::size_t n) = 0;
    // One byte (or break) that arrived with a fault.
    virtual void ReceivedFaulty(std::uint8_t byte, RxFault fault) = 0;
    // A fault the device reported apart from the data (a remote port's line state).
    virtual void LineFault(RxFault fault) = 0;
    // A look at the device found nothing more to take in, after a trickle of input (a bulk
    // read that ran dry says more is likely on its way, and is not reported).
    virtual void InputDrained() = 0;
    // EV_CTS, EV_DSR, EV_RLSD, EV_RING as they happen.
    virtual void LineEvent(DWORD events) = 0;
    // The driver's own output queue ran empty after sending.
    virtual void TransmitDrained() = 0;
    // The mask the application waits with, so that a driver skips work nobody asked for.
    virtual DWORD EventMask() const = 0;
    // Around a system call made without the device's lock. In between, other threads may run
    // any call on the device, except those that must not overlap a system call (close, purge,
    // resizing the queues), which wait. So the call works only on the driver's own memory, and
    // a driver runs one read and one write at a time; meanwhile its WaitSources leaves that
    // direction out, and the device wakes its waiters when the call is over.
    virtual void ReleaseLock() = 0;
    virtual void RetakeLock() = 0;

protected:
    ~DriverSink() = default;
};

class Driver {
public:
    virtual ~Driver() = default;

    // The core this driver reports to; set once by the device before any other call.
    void SetSink(DriverSink& sink) { FSink = &sink; }

    // The loop plug counts calls and fails the next one on request; 0 lets the call go on.
    virtual DWORD Intercept(std::string_view /*call*/) { return 0; }
    // Observations for the plug's test control; a remote port turns the mask into the
    // notifications it asks its server for.
    virtual void QueuesSet(DWORD /*in*/, DWORD /*out*/) {}
    virtual void TimeoutsSet(const COMMTIMEOUTS& /*timeouts*/) {}
    virtual void MaskSet(DWORD /*mask*/) {}

    // Applies a validated DCB; an error refuses it and must leave the device unchanged.
    virtual DWORD Configure(const DCB& dcb) = 0;
    // Lays what the device holds now over dcb (the DCB last applied): what a tty took, what a
    // remote port's far end confirmed; a driver that holds exactly what it was given leaves it.
    virtual DWORD ReadBack(DCB& /*dcb*/) { return 0; }
    virtual DWORD ModemStatus(DWORD& status) = 0;
    virtual DWORD Escape(DWORD function) = 0;

    // Hands up to n bytes to the device; accepted says how many it took.
    virtual DWORD Transmit(const std::uint8_t* p, std::size_t n, std::size_t& accepted,
                           TimePoint now) = 0;
    // Advances time-driven work and moves what has arrived (as far as the input queue has
    // room). fresh: the caller needs the device's present state, so look even where the last
    // wait said nothing is there; otherwise the driver acts only on what WaitResult reported,
    // which saves a system call on each call. An error means the device vanished.
    virtual DWORD Pump(DriverSink& sink, TimePoint now, bool fresh) = 0;
    // What the wait reported for this driver's sources since the last Pump.
    virtual void WaitResult(unsigned /*reported*/) {}
    // Bytes handed over but not yet sent.
    virtual std::size_t OutQueue() = 0;
    // Whether some of the bytes it took are still in its own memory, which only a call on the
    // device moves on (a remote port's, once its socket has room). A write that handed them
    // over stays pending until they are gone, so that the thread waiting for it moves them: a
    // write that completed would leave them there for as long as nobody called on the device.
    virtual bool HoldsOutput() { return false; }
    virtual void Purge(bool tx, bool rx) = 0;
    // When Pump next has time-driven work; TimePoint::max() for none.
    virtual TimePoint Deadline() = 0;
    // What a waiter should wait on; wantInput/wantOutput say what pending work needs.
    virtual void WaitSources(bool /*wantInput*/, bool /*wantOutput*/, DWORD /*waitMask*/,
                             std::vector<WaitSource>& /*sources*/) {}
    // Releases the device; called once.
    virtual void Close() = 0;

    // A device whose settings the far end confirms: true while answers are outstanding. Pump
    // ends the wait when they came or their time ran out (Deadline covers it).
    virtual bool Awaiting() { return false; }
    // What this device offers, beyond what the device core fills in (queue sizes).
    virtual void Properties(COMMPROP& prop);

protected:
    DriverSink* FSink = nullptr;
};

} // namespace sarnel::win
