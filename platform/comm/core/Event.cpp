#include "platform/comm/core/Event.h"

#include "platform/comm/core/Device.h"
#include "platform/comm/core/ThreadState.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace sarnel::win {

namespace {

// Guards every event's state and waiter list. Lock order: a device's lock, then this one.
std::mutex& syncLock() {
    static std::mutex lock;
    return lock;
}

void wakeAll(std::vector<Waiter*>& waiters) {
    Waiter* self = &Waiter::ForThisThread();
    for (Waiter* w : waiters)
        if (w != self) w->Wake();
}

// Index of the satisfied event or -1; consumes auto-reset events. Under the sync lock.
int satisfied(std::span<const std::shared_ptr<Event>> events, bool waitAll) {
    if (waitAll) {
        for (const auto& e : events)
            if (!e->SignalledLocked()) return -1;
        for (const auto& e : events)
            e->ConsumeLocked();
        return 0;
    }
    for (std::size_t i = 0; i < events.size(); ++i)
        if (events[i]->SignalledLocked()) {
            events[i]->ConsumeLocked();
            return static_cast<int>(i);
        }
    return -1;
}

void unregister(std::span<const std::shared_ptr<Event>> events, Waiter& self) {
    for (const auto& e : events)
        e->RemoveWaiterLocked(&self);
}

} // namespace

Waiter::Waiter() = default;

void Waiter::Wake() {
    if (FArmed.exchange(true, std::memory_order_acq_rel)) return;
    FSignal.Raise();
}

void Waiter::Drain() {
    // The count is read before the flag is cleared: the other order lets a wake write between
    // the two, whose count the read then takes while the flag stays set, and every later wake
    // would find the waiter "already woken". A wake that comes between the read and the clear
    // is not lost either: the owner looks at everything again before it next blocks.
    FSignal.Clear();
    FArmed.store(false, std::memory_order_release);
}

Waiter& Waiter::ForThisThread() {
    return ThisThreadState().OwnWaiter;
}

Event::Event(bool manualReset, bool initialState)
    : HandleObject(kKind), FManual(manualReset), FSignalled(initialState) {}

void Event::Set() {
    std::lock_guard lock(syncLock());
    if (FSignalled) return;
    FSignalled = true;
    wakeAll(FWaiters);
}

void Event::Reset() {
    std::lock_guard lock(syncLock());
    FSignalled = false;
}

bool Event::IsSignalled() const {
    std::lock_guard lock(syncLock());
    return FSignalled;
}

bool Event::SignalledLocked() const {
    return FSignalled;
}

void Event::RemoveWaiterLocked(Waiter* waiter) {
    auto it = std::find(FWaiters.begin(), FWaiters.end(), waiter);
    if (it != FWaiters.end()) FWaiters.erase(it);
}

void Event::ConsumeLocked() {
    if (!FManual) FSignalled = false;
}

void Event::ResetAndAttach(const std::shared_ptr<Device>& device) {
    std::lock_guard lock(syncLock());
    FSignalled = false;
    FDevices.push_back(device);
    // Threads already waiting must add the device to what they drive.
    wakeAll(FWaiters);
}

void Event::DetachAndSet(const Device* device) {
    std::lock_guard lock(syncLock());
    auto it = std::find_if(FDevices.begin(), FDevices.end(),
                           [device](const auto& d) { return d.get() == device; });
    if (it != FDevices.end()) FDevices.erase(it);
    if (!FSignalled) {
        FSignalled = true;
        wakeAll(FWaiters);
    }
}

DWORD WaitForEvents(std::span<const std::shared_ptr<Event>> events, bool waitAll,
                    DWORD milliseconds) {
    Waiter& self = Waiter::ForThisThread();
    const bool forever = milliseconds == INFINITE;
    const TimePoint limit =
        forever ? TimePoint::max() : Clock::now() + std::chrono::milliseconds(milliseconds);

    ThreadState& scratch = ThisThreadState();
    auto& devices = scratch.Devices;
    auto& driven = scratch.Driven;
    auto& sources = scratch.Sources;
    auto& reports = scratch.Reports;
    auto& revents = scratch.Revents;
    auto& ranges = scratch.Ranges;
    devices.clear();
    driven.clear();
    revents.clear();
    DWORD result = WAIT_TIMEOUT;
    {
        std::lock_guard lock(syncLock());
        for (const auto& e : events)
            e->FWaiters.push_back(&self);
    }
    for (;;) {
        {
            std::lock_guard lock(syncLock());
            int index = satisfied(events, waitAll);
            if (index >= 0) {
                result = WAIT_OBJECT_0 + static_cast<DWORD>(index);
                unregister(events, self);
                break;
            }
            // The devices to drive; what the last wait reported stays with its device.
            std::size_t kept = 0;
            for (const auto& e : events)
                for (const auto& d : e->FDevices)
                    if (std::find(devices.begin(), devices.begin() + kept, d) ==
                        devices.begin() + kept) {
                        auto it = std::find(devices.begin() + kept, devices.end(), d);
                        if (it == devices.end()) {
                            devices.push_back(d);
                            revents.push_back(0);
                            it = devices.end() - 1;
                        }
                        const auto at = it - devices.begin();
                        std::swap(devices[kept], *it);
                        std::swap(revents[kept], revents[at]);
                        ++kept;
                    }
            devices.resize(kept);
            revents.resize(kept);
        }
        sources.clear();
        ranges.clear();
        TimePoint next = forever ? TimePoint::max() : limit;
        bool progressed = false;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const std::size_t first = sources.size();
            progressed |= devices[i]->Drive(self, sources, next, std::exchange(revents[i], 0));
            ranges.push_back({first, sources.size()});
            if (std::find(driven.begin(), driven.end(), devices[i]) == driven.end())
                driven.push_back(devices[i]);
        }
        if (progressed) continue; // an operation completed: look at the events again
        if (!forever && next != TimePoint::max() && Clock::now() >= limit) break;
        reports.resize(sources.size());
        if (BlockOn(self.Signal(), sources, reports, next)) self.Drain();
        for (std::size_t i = 0; i < devices.size(); ++i)
            for (std::size_t f = ranges[i].first; f < ranges[i].second; ++f)
                revents[i] |= reports[f];
    }
    if (result == WAIT_TIMEOUT) {
        std::lock_guard lock(syncLock());
        unregister(events, self);
    }
    for (const auto& d : driven)
        d->Unregister(self);
    devices.clear(); // drop the references now, not when the thread ends
    driven.clear();
    return result;
}

} // namespace sarnel::win
