// The device core shared by both drivers: queues and their sizes, timeouts, the event mask and
// the pending WaitCommEvent, overlapped reads and writes, purge, COMSTAT counts and the
// accumulated error word. Its members are the serial calls of Comm.h after the handle lookup.
//
// Nothing runs in the background: the device moves data whenever one of its calls runs and
// whenever a thread waits on an event that one of its pending operations will set (Drive).
#pragma once

#include "platform/comm/core/ByteQueue.h"
#include "platform/comm/core/Driver.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

namespace sarnel::win {

class Device final : public HandleObject,
                     private DriverSink,
                     public std::enable_shared_from_this<Device> {
public:
    static constexpr HandleKind kKind = HandleKind::Device;
    static constexpr DWORD kDefaultQueueSize = 4096;
    static constexpr DWORD kMaxQueueSize = 16u << 20;
    // How long a look at the device that found no input stands for ClearCommError.
    static constexpr std::chrono::microseconds kInputLatency{1000};

    explicit Device(std::unique_ptr<Driver> driver);
    ~Device() override;

    // The DCB a device starts with: 9600 baud 8N1, binary, DTR and RTS on.
    static DCB DefaultDcb();
    // Checks what SetCommState refuses for every device; 0 when acceptable.
    static DWORD ValidateDcb(const DCB& dcb);

    // Applies the default DCB once after the driver opened the device.
    DWORD Initialize();
    void Closing() override;

    BOOL SetupComm(DWORD in, DWORD out);
    BOOL SetCommState(const DCB& dcb);
    BOOL GetCommState(DCB& dcb);
    BOOL GetCommProperties(COMMPROP& prop);
    BOOL SetCommTimeouts(const COMMTIMEOUTS& timeouts);
    BOOL GetCommTimeouts(COMMTIMEOUTS& timeouts);
    BOOL SetCommMask(DWORD mask);
    BOOL GetCommMask(DWORD& mask);
    // ev is the event that completion sets (the record's, or one of the caller's own).
    BOOL WaitCommEvent(DWORD* mask, OVERLAPPED* ov, std::shared_ptr<Event> ev);
    BOOL ReadFile(void* buffer, DWORD count, DWORD* done, OVERLAPPED* ov,
                  std::shared_ptr<Event> ev);
    BOOL WriteFile(const void* buffer, DWORD count, DWORD* done, OVERLAPPED* ov,
                   std::shared_ptr<Event> ev);
    // counted: false for the layer's own waits behind the blocking forms of the calls.
    BOOL GetOverlappedResult(OVERLAPPED* ov, DWORD* done, bool wait, bool counted = true);
    BOOL PurgeComm(DWORD flags);
    BOOL ClearCommError(DWORD* errors, COMSTAT* stat);
    BOOL GetCommModemStatus(DWORD* status);
    BOOL EscapeCommFunction(DWORD function);
    BOOL TransmitCommChar(char c);

    // For a waiting thread: moves the device's data, registers the waiter for changes of what
    // must be waited on, and adds the sources and the next deadline. True when an operation
    // completed. reported: what the last wait reported for the sources this device added
    // (0 on the first look of a wait, whose wait will report input anyway).
    bool Drive(Waiter& waiter, std::vector<WaitSource>& sources, TimePoint& next,
               unsigned reported);
    void Unregister(Waiter& waiter);

    // The error with which the device vanished; 0 while it is there.
    DWORD Lost();

    // Runs f(sink) under the device's lock, then lets the device react (the plug's control).
    template <class F> void Control(F&& f) {
        std::lock_guard lock(FLock);
        if (FClosed) return;
        f(static_cast<DriverSink&>(*this));
        pump(Clock::now(), false);
    }

private:
    struct Op {
        std::uint64_t Id = 0; // tells a write apart from one queued later at the same place
        OVERLAPPED* Ov = nullptr;
        std::shared_ptr<Event> Ev;
        bool Attached = false;
        std::uint8_t* In = nullptr;
        const std::uint8_t* Out = nullptr;
        DWORD* Mask = nullptr;
        DWORD Want = 0;
        DWORD Done = 0;
        bool Immediate = false; // completes with whatever is queued
        bool FirstByte = false; // completes with the first bytes that arrive
        TimePoint Total = TimePoint::max();
        Clock::duration Interval{0};
        TimePoint LastByte{};
    };

    // DriverSink
    std::size_t InputSpace() const override { return FIn.Space(); }
    void Received(const std::uint8_t* p, std::size_t n) override;
    void ReceivedFaulty(std::uint8_t byte, RxFault fault) override;
    void LineFault(RxFault fault) override;
    // The error flags and events of a fault; false when it carries no data byte.
    bool noteFault(RxFault fault);
    void InputDrained() override { FDrainedAt = Clock::now(); }
    void LineEvent(DWORD events) override { raise(events); }
    void TransmitDrained() override;
    DWORD EventMask() const override { return FMask; }
    void ReleaseLock() override;
    void RetakeLock() override;
    // Until no driver system call runs without the lock; lock holds FLock.
    void awaitQuiet(std::unique_lock<std::mutex>& lock);

    DWORD enter(std::string_view call);
    BOOL failStart(const std::shared_ptr<Event>& ev, DWORD error);
    BOOL started(OVERLAPPED* ov, DWORD* done, Op* pending);
    void begin(Op& op);
    void complete(Op& op, DWORD error);
    void abortAll(std::deque<Op>& ops, DWORD error);
    void vanish(DWORD error);
    // Until the driver has the far end's answers (bounded by the driver's deadline).
    void awaitAnswers(std::unique_lock<std::mutex>& lock);
    void endAnswerWaits();
    void wakeWaiters();
    unsigned interest() const;
    void announce();

    void pump(TimePoint now, bool fresh = true);
    // timed: false completes only the reads that got their count.
    void serviceReads(TimePoint now, bool timed = true);
    void serviceWrites(TimePoint now);
    void serviceWait();
    TimePoint deadline() const;
    void raise(DWORD events) { FHistory |= events & FMask; }
    void lineError(DWORD errors);
    void setReadLimits(Op& op, TimePoint now) const;
    bool transfersBlocked() const;

    std::mutex FLock;
    std::condition_variable FQuiet; // the last system call made without the lock ended
    unsigned FSystemCalls = 0;      // driver system calls running without the lock
    bool FWakeAfterCalls = false;   // a waiter looked while one ran: wake it when they end
    std::uint64_t FLastWriteId = 0;
    std::unique_ptr<Driver> FDriver;
    DCB FDcb;
    COMMTIMEOUTS FTimeouts{};
    ByteQueue FIn;
    DWORD FOutSize = kDefaultQueueSize;
    DWORD FMask = 0;
    DWORD FHistory = 0;
    DWORD FErrors = 0;
    DWORD FGone = 0;
    ErrorReason FGoneReason; // why, for every later call that fails with FGone
    bool FClosed = false;
    // When a look at the device last found no more input; reset when a wait reports input.
    TimePoint FDrainedAt = TimePoint::min();
    TimePoint FDrivenAt = TimePoint::min(); // a waiting thread's last look at the device
    std::uint64_t FCompletions = 0;         // operations completed so far
    bool FAbortRequested = false;
    // The driver drained while the write that fed it was still queued (an unpaced plug
    // sends during the write call); EV_TXEMPTY is raised once that write is done.
    bool FDrainedDuringWrite = false;
    std::deque<Op> FReads;
    std::deque<Op> FWrites;
    std::optional<Op> FWait;
    std::vector<std::shared_ptr<Event>> FAnswerWaits; // set once the driver stops awaiting
    // What each waiting thread last learnt from Drive: it is woken when the device comes to
    // need more (another descriptor event, an earlier deadline).
    struct WaiterInfo {
        Waiter* W;
        unsigned Interest;
        TimePoint Deadline;
    };
    std::vector<WaiterInfo> FWaiters;
};

} // namespace sarnel::win
