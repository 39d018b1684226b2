#include "serial/ReopenWait.h"

#include "platform/comm/core/DeviceName.h"
#include "platform/gui/Application.h"
#include "serial/CustomSarnel.h"

#include <atomic>

namespace sarnel {

namespace {

constexpr std::chrono::milliseconds kFirstRetry{1000};
constexpr std::chrono::milliseconds kLastRetry{30000};

} // namespace

// Between the watcher thread and the GUI thread. Wait is read and cleared on the GUI thread
// only; Queued lets one look at a time wait in the GUI thread's queue, however many changes
// come in a burst.
struct TReopenWait::TShared {
    TReopenWait* Wait;
    std::atomic<bool> Queued{false};

    static void Changed(const std::shared_ptr<TShared>& Shared) {
        if (Shared->Queued.exchange(true)) return;
        Application().Post([Shared] {
            Shared->Queued.store(false);
            if (TReopenWait* Wait = Shared->Wait) Wait->FPort.TryReopen();
        });
    }
};

TReopenWait::TReopenWait(TCustomSarnel& Port, std::string Name, std::uint64_t Lost)
    : FPort(Port), FName(std::move(Name)), FByTimer(win::ReturnsWithoutNotice(FName)), FLost(Lost),
      FBackoff(kFirstRetry), FShared(std::make_shared<TShared>()) {
    FShared->Wait = this;
    FSubscription = win::SubscribeDeviceChanges([Shared = std::weak_ptr<TShared>(FShared)] {
        if (auto S = Shared.lock()) TShared::Changed(S);
    });
    if (FByTimer)
        FSubscription->CallAfter(FBackoff);
    else
        TShared::Changed(FShared);
}

TReopenWait::~TReopenWait() {
    FShared->Wait = nullptr;
    FSubscription.reset(); // returns once no callback runs
}

TReopenWait::TVerdict TReopenWait::Look(unsigned& Error) {
    Error = 0;
    if (FByTimer) return rvReady;
    win::DeviceProbe Probe;
    // Watch what the name now resolves through, then look again: a link made meanwhile in
    // a directory that was not yet watched is found by the second look.
    for (int Round = 0; Round < 8; ++Round) {
        Probe = win::ProbeDeviceName(FName);
        if (Probe.Places == FPlaces) break;
        FPlaces = Probe.Places;
        FSubscription->Watch(FPlaces);
    }
    // The node that failed, still there (its driver has not let go of it yet): opening it
    // would only fail again, or open a device that is going away.
    if (Probe.Error == 0 && FLost != 0 && Probe.Identity == FLost) return rvWait;
    FLost = 0; // once it went, the same node again is a new device
    if (Probe.Error == win::ERROR_FILE_NOT_FOUND) return rvWait;
    if (Probe.Error != 0) {
        Error = Probe.Error;
        return rvFailed;
    }
    return rvReady;
}

void TReopenWait::OpenFailed() {
    if (!FByTimer) return;
    FBackoff = std::min(FBackoff * 2, kLastRetry);
    FSubscription->CallAfter(FBackoff);
}

} // namespace sarnel
