#pragma once
// Lets a close of a port that runs inside that port's own event handling tell the handling
// to stop before it touches the port again: the handler that closed the port may have
// freed it. Each handling operation, and each batch run on a thread, keeps one guard on
// that thread's stack; closing the port abandons the guards of the port on the closing
// thread. Opening the port and destroying it abandon them too; the destructor also marks
// them gone, so that code further up the stack (an announcement, a link walk, a close that
// waits for the event thread) can tell a freed port from a closed one. Thread-local, so no
// lock: a close on another thread concerns handling that this thread's close can wait for.

namespace sarnel {

class TCustomSarnel;

class TDeliveryGuard {
public:
    enum TKind : unsigned char {
        gkHandling, // one handling operation, announcement or link walk
        gkBatch     // a whole batch, run for the event thread that waits for it or is it
    };

    TDeliveryGuard(const TCustomSarnel& Port, TKind Kind) noexcept;
    ~TDeliveryGuard();
    TDeliveryGuard(const TDeliveryGuard&) = delete;
    TDeliveryGuard& operator=(const TDeliveryGuard&) = delete;

    // The port was closed on this thread since the guard was made: return at once, without
    // touching the port.
    bool Abandoned() const noexcept { return FAbandoned; }
    // The port was destroyed on this thread since the guard was made (implies Abandoned).
    bool Gone() const noexcept { return FGone; }

    // Abandons every guard of Port on the calling thread. True when one of them is a batch:
    // the close then runs inside the delivery that the event thread is waiting for, or on
    // the event thread itself, and must not wait for that thread to end.
    static bool AbandonAll(const TCustomSarnel& Port) noexcept;
    // The port's destructor: abandons its guards on the calling thread and marks them gone.
    static void PortGone(const TCustomSarnel& Port) noexcept;

private:
    const TCustomSarnel* FPort;
    TKind FKind;
    bool FAbandoned = false;
    bool FGone = false;
    TDeliveryGuard* FOuter;
};

} // namespace sarnel
