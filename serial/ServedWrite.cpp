#include "serial/ServedWrite.h"

#include "platform/gui/Application.h"
#include "serial/CustomSarnel.h"
#include "serial/SarnelError.h"
#include "serial/Transfer.h"
#include "serial/WinHandle.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace sarnel {

// Waits for the record's event or its stop signal; sets Done and wakes the GUI thread when
// the event is set. Destruction stops and joins the thread.
class TServedWrite::TWatch {
public:
    explicit TWatch(win::HANDLE RecordEvent);
    ~TWatch();
    TWatch(const TWatch&) = delete;
    TWatch& operator=(const TWatch&) = delete;
    bool Done() const { return FDone.load(); }

private:
    TWinHandle FStop;
    std::atomic<bool> FDone{false};
    std::thread FThread;
};

TServedWrite::TWatch::TWatch(win::HANDLE RecordEvent)
    : FStop(win::CreateEventA(nullptr, win::TRUE, win::FALSE, nullptr)) {
    FThread = std::thread([this, RecordEvent] {
        const win::HANDLE Events[] = {RecordEvent, FStop.Get()};
        if (win::WaitForMultipleObjects(2, Events, win::FALSE, win::INFINITE) ==
            win::WAIT_OBJECT_0) {
            FDone.store(true);
            Application().WakeGuiThread();
        }
    });
}

TServedWrite::TWatch::~TWatch() {
    win::SetEvent(FStop.Get());
    FThread.join();
}

TServedWrite::TServedWrite(TCustomSarnel& Port)
    : FPort(Port), FTransfer(std::make_unique<TTransferScope>()) {}

void TServedWrite::Start(std::string Text) {
    FText = std::move(Text);
    FIssued = true;
    try {
        FPort.StartWriteText(FText, FTransfer->Get());
    } catch (const ESarnel& E) {
        // Only a write that the device refused raises this: nothing is in flight.
        if (E.FailureCode() == ErrWriteFile) FIssued = false;
        throw;
    }
    if (FCompleted) return; // aborted from inside the start
    // Most writes fit the output queue and end at once: no thread for them.
    const win::HANDLE Event = FTransfer->Get()->Overlapped.hEvent;
    if (win::WaitForSingleObject(Event, 0) != win::WAIT_OBJECT_0)
        FWatch = std::make_unique<TWatch>(Event);
}

TServedWrite::~TServedWrite() {
    if (!FIssued || FCompleted) return;
    try {
        Abort();
    } catch (const std::exception&) {
    }
    if (FCompleted) return;
    // The purge failed on a device that still works, so the write is still pending: the
    // device holds the record and the text until it ends, and they must not go before.
    FWatch.reset();
    try {
        FPort.AwaitTransfer(FTransfer->Get());
    } catch (const std::exception&) {
    }
}

int TServedWrite::Wait() {
    if (!FIssued || FCompleted) return 0;
    if (FWatch) {
        const auto Ended = [this] { return FCompleted || FWatch->Done(); };
        // The limit only bounds each wait of the GUI thread; the write decides when this ends.
        while (!Ended())
            Application().ProcessMessagesUntil(Ended, std::chrono::hours(24));
        if (FCompleted) return 0;
    }
    return Complete();
}

void TServedWrite::Abort() {
    if (!FIssued || FCompleted) return;
    FPort.AbortTransfers();
    try {
        Complete();
    } catch (const ESarnel&) {
        // Aborted as asked.
    }
}

int TServedWrite::Complete() {
    FWatch.reset(); // the record's event is set: the watch's thread has ended or is ending
    FCompleted = true;
    return FPort.AwaitTransfer(FTransfer->Get());
}

} // namespace sarnel
