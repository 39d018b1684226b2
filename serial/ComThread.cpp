#include "serial/ComThread.h"

#include "platform/comm/Comm.h"
#include "platform/gui/Application.h"
#include "platform/gui/Messages.h"
#include "platform/rtl/Exception.h"
#include "serial/CustomSarnel.h"
#include "serial/DeliveryGuard.h"
#include "serial/DeviceLoss.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace sarnel {

namespace {

// The order in which the events of one batch are handled, with each event's device bit.
struct BatchStep {
    TComEvent Event;
    win::DWORD Bit;
};

constexpr BatchStep BatchOrder[] = {
    {evError, win::EV_ERR},         {evRxChar, win::EV_RXCHAR}, {evTxEmpty, win::EV_TXEMPTY},
    {evBreak, win::EV_BREAK},       {evRing, win::EV_RING},     {evCTS, win::EV_CTS},
    {evDSR, win::EV_DSR},           {evRxFlag, win::EV_RXFLAG}, {evRLSD, win::EV_RLSD},
    {evRx80Full, win::EV_RX80FULL},
};

// Joins threads that a port let go of from inside their own delivery: they end as soon as
// the handler that closed the port has returned, but nobody on the port's side may wait for
// that. One worker, started on the first such thread; it lives until the process ends.
class TThreadReaper {
public:
    using TOwned = std::unique_ptr<TComThread, TComThreadDeleter>;

    static TThreadReaper& Instance() {
        // The application is created first so that it outlives the reaper's last joins.
        Application();
        static TThreadReaper Reaper;
        return Reaper;
    }

    void Adopt(TOwned Thread) {
        std::lock_guard Lock(FLock);
        FQueue.push_back(std::move(Thread));
        if (!FWorker.joinable()) FWorker = std::thread([this] { Run(); });
        FChanged.notify_one();
    }

    ~TThreadReaper() {
        {
            std::lock_guard Lock(FLock);
            FQuit = true;
        }
        FChanged.notify_one();
        if (FWorker.joinable()) FWorker.join();
    }

private:
    TThreadReaper() = default;

    void Run() {
        std::unique_lock Lock(FLock);
        for (;;) {
            FChanged.wait(Lock, [this] { return FQuit || !FQueue.empty(); });
            if (FQueue.empty()) return;
            TOwned Next = std::move(FQueue.front());
            FQueue.pop_front();
            Lock.unlock();
            Next.reset(); // waits for the body to end
            Lock.lock();
        }
    }

    std::mutex FLock;
    std::condition_variable FChanged;
    std::deque<TOwned> FQueue;
    std::thread FWorker;
    bool FQuit = false;
};

} // namespace

void TComThreadDeleter::operator()(TComThread* Thread) const noexcept {
    std::default_delete<TComThread>()(Thread);
}

TComThread::TComThread(TCustomSarnel& Port)
    : FOwnerPort(Port), FDevice(Port.DeviceHandle()), FLossNotice(Port.FLossNotice),
      FStopSignal(win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr)) {
    SetPriority(Port.WatcherPriority());
    win::SetCommMask(FDevice, EventsToMask(Port.Events()));
    Resume();
}

TComThread::~TComThread() {
    SignalStop();
    Stop();
}

void TComThread::SignalStop() {
    win::SetEvent(FStopSignal.Get());
    win::Sleep(0);
}

void TComThread::Execute() {
    TWinHandle WaitEvent(win::CreateEventA(nullptr, win::TRUE, win::TRUE, nullptr));
    win::OVERLAPPED Overlapped{};
    Overlapped.hEvent = WaitEvent.Get();
    // The device writes the mask when a wait completes, so it lives as long as the record.
    win::DWORD Mask = 0;
    TLoopEnd End = leStopped;
    try {
        End = WaitLoop(Overlapped, Mask);
    } catch (...) {
        // Delivery ends here until the port is reopened; the error is shown once, unless the
        // device vanished under the handler: the loss notice tells that.
        End = Released() ? leReleased : leRaised;
        if (End == leReleased || !DeviceLost()) ReportFatal(std::current_exception());
    }
    if (End == leReleased || Released()) return;
    if (End != leStopped && DeviceLost()) return PostLoss();
    // Completes a wait still pending, while Mask and Overlapped exist. The queues are purged
    // only on a stop: after an error the application may still read what arrived.
    win::SetCommMask(FDevice, 0);
    if (End == leStopped) win::PurgeComm(FDevice, win::PURGE_TXCLEAR | win::PURGE_RXCLEAR);
}

TComThread::TLoopEnd TComThread::WaitLoop(win::OVERLAPPED& Overlapped, win::DWORD& Mask) {
    const win::HANDLE WaitList[] = {FStopSignal.Get(), Overlapped.hEvent};
    for (;;) {
        // A device that refuses to start a wait (gone, or closed under us) ends the loop;
        // waiting on it again would only spin.
        if (!win::WaitCommEvent(FDevice, &Mask, &Overlapped) &&
            win::GetLastError() != win::ERROR_IO_PENDING)
            return leDeviceFailed;
        const win::DWORD Result =
            win::WaitForMultipleObjects(2, WaitList, win::FALSE, win::INFINITE);
        if (Result != win::WAIT_OBJECT_0 + 1) return leStopped;
        win::DWORD Unused = 0;
        // A wait that failed delivers nothing; the loop waits again.
        if (!win::GetOverlappedResult(FDevice, &Overlapped, &Unused, win::FALSE)) continue;
        FBatch = MaskToEvents(Mask);
        // A wait that completed without events (the mask was changed) has nothing to deliver.
        if (!FBatch.Empty()) DeliverBatch();
        if (Released()) return leReleased;
    }
}

bool TComThread::DeviceLost() const noexcept {
    const win::DWORD Lost = win::CommDeviceLost(FDevice);
    return Lost != 0 && Lost != win::ERROR_INVALID_HANDLE;
}

void TComThread::PostLoss() {
    if (!FLossNotice) return;
    Application().Post([Notice = FLossNotice] {
        if (TCustomSarnel* Port = Notice->Port) Port->HandleDeviceLost();
    });
}

void TComThread::ReportFatal(std::exception_ptr Error) noexcept {
    // The port may be gone when a handler freed it before raising.
    TObject* Sender = Released() ? nullptr : &FOwnerPort;
    try {
        std::rethrow_exception(Error);
    } catch (const std::exception& E) {
        Application().HandleException(Sender, E);
    } catch (...) {
        Application().HandleException(Sender, Exception("Unknown error in the event thread"));
    }
}

void TComThread::DeliverBatch() {
    switch (FOwnerPort.SyncMethod()) {
    case smThreadSync:
        Synchronize([this] { RunBatch(); });
        break;
    case smWindowSync:
        SendBatchMessages();
        break;
    case smNone:
        RunBatch();
        break;
    }
}

void TComThread::RunBatch() {
    TDeliveryGuard Guard(FOwnerPort, TDeliveryGuard::gkBatch);
    for (const BatchStep& Step : BatchOrder) {
        if (!FBatch.Contains(Step.Event)) continue;
        Handle(Step.Event);
        if (Guard.Abandoned()) return;
    }
}

void TComThread::Handle(TComEvent Event) {
    TCustomSarnel& Port = FOwnerPort;
    switch (Event) {
    case evError:
        return Port.HandleError();
    case evRxChar:
        return Port.HandleRxChar();
    case evTxEmpty:
        return Port.HandleTxEmpty();
    case evBreak:
        return Port.HandleBreak();
    case evRing:
        return Port.HandleRing();
    case evCTS:
        return Port.HandleCTSChange();
    case evDSR:
        return Port.HandleDSRChange();
    case evRxFlag:
        return Port.HandleRxFlag();
    case evRLSD:
        return Port.HandleRLSDChange();
    case evRx80Full:
        return Port.HandleRx80Full();
    }
}

void TComThread::SendBatchMessages() {
    const win::HWND Window = FOwnerPort.NotifyWindow();
    for (const BatchStep& Step : BatchOrder)
        if (FBatch.Contains(Step.Event)) win::SendMessageA(Window, WM_PORTEVENT, Step.Bit, 0);
}

void TCustomSarnel::CreateWatcher() {
    FWatcher.reset(std::make_unique<TComThread>(*this).release());
}

void TCustomSarnel::DestroyWatcher() noexcept {
    const bool InOwnBatch = TDeliveryGuard::AbandonAll(*this);
    if (!FWatcher) return;
    // A close further up this thread's stack already waits for the thread: the port is being
    // freed by a handler that the wait let through. That close deletes the thread.
    const bool Awaited = FWatcher->FStopping.load();
    if (InOwnBatch) {
        // Closed from inside the batch the thread waits for (or runs): it cannot end before
        // this returns. Let it go; it leaves without another device call once the handler
        // is over, and is joined elsewhere. Its way-out device steps are made here instead.
        FWatcher->Release();
        FWatcher->SignalStop();
        win::SetCommMask(DeviceHandle(), 0);
        win::PurgeComm(DeviceHandle(), win::PURGE_TXCLEAR | win::PURGE_RXCLEAR);
        if (Awaited)
            static_cast<void>(FWatcher.release());
        else
            TThreadReaper::Instance().Adopt(std::move(FWatcher));
        return;
    }
    // The wait happens while FWatcher still holds the thread, so a port freed by a handler
    // of the batch that the wait lets through finds it (above) and releases it.
    TComThread* const Thread = FWatcher.get();
    const TDeliveryGuard Guard(*this, TDeliveryGuard::gkHandling);
    Thread->FStopping.store(true);
    Thread->SignalStop();
    Thread->Stop();
    if (Awaited) {
        static_cast<void>(FWatcher.release());
        return;
    }
    if (Guard.Gone() || FWatcher.get() != Thread) {
        TComThreadDeleter()(Thread);
        return;
    }
    FWatcher.reset();
}

} // namespace sarnel
