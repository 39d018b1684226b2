// What this layer keeps for each thread: its waiter, and the scratch lists of its waits, so that
// a wait allocates nothing once its thread has waited before (no wait runs inside another on
// the same thread). One file per system provides it: thread_local on POSIX; on Windows an
// object that the end of its thread destroys through the system's fiber-local storage, since
// mingw-w64 runs the destructors of thread_local objects after their storage is gone.
#pragma once

#include "platform/comm/core/Event.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace sarnel::win {

struct ThreadState {
    // Other threads write the waiter's flag when they wake it: it has a cache line of its own,
    // so that the owner's lists below are not pulled away from it at each wake.
    alignas(64) Waiter OwnWaiter;
    // WaitForEvents: the devices to drive and those driven, what the last wait reported for
    // each, and the sources of one wait with the range of each device's.
    alignas(64) std::vector<std::shared_ptr<Device>> Devices, Driven;
    std::vector<unsigned> Revents, Reports;
    std::vector<WaitSource> Sources;
    std::vector<std::pair<std::size_t, std::size_t>> Ranges;
    // WaitForMultipleObjects: the events of its handles.
    std::vector<std::shared_ptr<Event>> Events;
};

ThreadState& ThisThreadState();

} // namespace sarnel::win
