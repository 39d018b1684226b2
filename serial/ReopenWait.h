#pragma once
// TReopenWait: a closed port waiting for its device to return after a loss. It learns of
// changes from the device watcher (the directories of the name and of every link it resolves
// through, or the simulated plug), or, for a name with no local place to watch, from a timer
// that backs off from 1 s to 30 s. Each change becomes one look on the GUI thread, where the
// port decides whether to open. No look runs after the wait is destroyed. GUI thread.

#include "platform/comm/watch/DeviceWatch.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace sarnel {

class TCustomSarnel;

class TReopenWait {
public:
    enum TVerdict : unsigned char {
        rvWait,  // not there yet: wait for the next change
        rvReady, // there: try to open it
        rvFailed // it will not come back by waiting (Error says why)
    };

    // Starts watching for Name and queues a first look; each look runs Port.TryReopen().
    // Lost: the identity of the device node that was lost (DeviceProbe::Identity), which is
    // not taken for the device's return while the name still leads to it.
    TReopenWait(TCustomSarnel& Port, std::string Name, std::uint64_t Lost);
    ~TReopenWait();
    TReopenWait(const TReopenWait&) = delete;
    TReopenWait& operator=(const TReopenWait&) = delete;

    // What a look finds now; re-arms the watches first, so that no change after it is missed.
    TVerdict Look(unsigned& Error);
    // An open that failed on a device that looked ready: remote names try again later,
    // local ones at their next change.
    void OpenFailed();

    const std::string& Name() const { return FName; }
    // Tried again after a delay rather than on a change.
    bool ByTimer() const { return FByTimer; }

private:
    struct TShared;

    TCustomSarnel& FPort;
    const std::string FName;
    const bool FByTimer;
    std::uint64_t FLost;
    std::chrono::milliseconds FBackoff;
    std::vector<win::WatchPlace> FPlaces;
    std::shared_ptr<TShared> FShared;
    std::unique_ptr<win::DeviceSubscription> FSubscription;
};

} // namespace sarnel
