/*
 * Gives tests two ways to wait: running the GUI queue until a condition holds, or blocking on a
 * flag whose setter wakes both kinds of waiter.
 */
#include "tests/support/GuiPump.h"

#include "platform/gui/Application.h"

namespace sarnel::test {

bool PumpUntil(const std::function<bool()>& Done, std::chrono::milliseconds Limit) {
    return Application().ProcessMessagesUntil(Done, Limit);
}

void TGuiPumpSignal::Set() {
    {
        std::lock_guard Lock(FLock);
        FSet = true;
    }
    FChanged.notify_all();
    // A GUI thread pumping for this flag has to look again.
    Application().WakeGuiThread();
}

bool TGuiPumpSignal::IsSet() const {
    std::lock_guard Lock(FLock);
    return FSet;
}

bool TGuiPumpSignal::Wait(std::chrono::milliseconds Limit) const {
    std::unique_lock Lock(FLock);
    // The predicate returns at once if the flag is already set and ignores spurious wakeups.
    return FChanged.wait_for(Lock, Limit, [this] { return FSet; });
}

} // namespace sarnel::test
