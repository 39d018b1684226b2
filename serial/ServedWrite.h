#pragma once
// TServedWrite: a write on the port that the GUI thread awaits without blocking. While the
// write is in flight the GUI thread goes on serving its queue and the event loop's events
// (paint, input, the port's own hand-offs), as ClosePort's wait for the event thread serves
// the queue. A thread of the write's own waits on its transfer record meanwhile: that wait
// moves the device's data, as AwaitTransfer's would, and wakes the GUI thread at the end.

#include <memory>
#include <string>

namespace sarnel {

class TCustomSarnel;
class TTransferScope;

class TServedWrite {
public:
    // A write on Port, not yet started. GUI thread.
    explicit TServedWrite(TCustomSarnel& Port);
    // A write still in flight is aborted first (errors are dropped), so the device never
    // holds the record or the text once they are gone.
    ~TServedWrite();
    TServedWrite(const TServedWrite&) = delete;
    TServedWrite& operator=(const TServedWrite&) = delete;

    // Starts writing Text (StartWriteText: the links hear of transmit activity). Raises what
    // StartWriteText raises, ESarnel 2 on a closed port. An empty Text starts nothing. The
    // lamps that hear of the start let the GUI thread handle its messages, so Abort may
    // already run from inside this call. Once only.
    void Start(std::string Text);
    // GUI thread: serves the GUI thread until the write has ended, then completes it with
    // AwaitTransfer (the links hear of the bytes that went out). Returns the bytes written;
    // a failed write raises ESarnel 2. After Abort it returns 0 at once.
    int Wait();
    // GUI thread: ends the write now with AbortTransfers (ESarnel 5 when the purge fails) and
    // completes it while the device is still open, so the links hear of exactly the bytes
    // that went out; the abort's own error is dropped. Then Wait returns. Does nothing once
    // the write has been completed.
    void Abort();

    // The write has been completed (by Wait or Abort).
    bool Completed() const { return FCompleted; }

private:
    class TWatch; // waits on the write's record on a thread of its own

    int Complete();

    TCustomSarnel& FPort;
    std::string FText; // the device writes from it until the write has ended
    std::unique_ptr<TTransferScope> FTransfer;
    std::unique_ptr<TWatch> FWatch; // goes before the record it waits on
    bool FIssued = false;           // Start handed the write to the device
    bool FCompleted = false;
};

} // namespace sarnel
