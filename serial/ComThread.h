#pragma once
// TComThread: the event thread of one open port. It waits on the device for the port's
// Events and hands each completed batch to the port's handling operations, on the thread
// that the port's SyncMethod names. It never polls: it blocks in one wait on its stop signal
// and the device wait, with no time limit.

#include "platform/gui/Thread.h"
#include "serial/SettingsTypes.h"
#include "serial/WinHandle.h"

#include <atomic>
#include <memory>

namespace sarnel {

class TCustomSarnel;
struct TLossNotice;

class TComThread : public TThread {
public:
    // Sets the device's event mask from Port's Events and the priority from its
    // WatcherPriority, then starts waiting. Port's device must be open and configured, and
    // under smWindowSync its hidden window must exist. Throws std::system_error when the
    // thread cannot be started.
    explicit TComThread(TCustomSarnel& Port);
    // Signals the stop and returns once the body has ended. On the GUI thread it keeps
    // serving Synchronize calls and sent messages meanwhile, so a batch on its way is still
    // delivered.
    ~TComThread() override;

    // Ends the wait loop at its next wait; the signal stays set.
    void SignalStop();

    TCustomSarnel& OwnerPort() const { return FOwnerPort; }
    // The events of the wait that completed last.
    TComEvents Batch() const { return FBatch; }

protected:
    void Execute() override;
    // Hands Batch on as the port's SyncMethod says.
    void DeliverBatch();
    // Runs the handling of each event of Batch, in the fixed order.
    void RunBatch();
    // Sends one WM_PORTEVENT per event of Batch to the port's hidden window, in that order.
    void SendBatchMessages();

private:
    friend class TCustomSarnel;

    // How the wait loop ended: stop signal (or a failed wait), a device that refuses to wait,
    // an error from the delivery, or a port that let the thread go.
    enum TLoopEnd : unsigned char { leStopped, leDeviceFailed, leRaised, leReleased };

    TLoopEnd WaitLoop(win::OVERLAPPED& Overlapped, win::DWORD& Mask);
    // Runs the port's handling operation of one event.
    void Handle(TComEvent Event);
    void ReportFatal(std::exception_ptr Error) noexcept;
    // The device vanished (not merely closed under the thread).
    bool DeviceLost() const noexcept;
    // Hands the loss to the GUI thread, without waiting: the port's close there waits for
    // this thread to end.
    void PostLoss();
    // The port let go of the thread from inside the thread's own delivery (a handler closed
    // or freed it): from now on the thread touches neither the port nor its device.
    void Release() noexcept { FReleased.store(true); }
    bool Released() const noexcept { return FReleased.load(); }

    TCustomSarnel& FOwnerPort;
    const win::HANDLE FDevice; // the port's device, fixed while the thread runs
    const std::shared_ptr<TLossNotice> FLossNotice;
    TWinHandle FStopSignal;
    TComEvents FBatch;
    std::atomic<bool> FReleased{false};
    std::atomic<bool> FStopping{false}; // set once the port waits for the body to end
};

} // namespace sarnel
