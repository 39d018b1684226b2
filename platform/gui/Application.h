// The application object: the GUI thread, its queue of calls and sent messages, the
// exception display and the hooks that let an outside event loop (Qt) serve that queue.
#pragma once

#include "platform/gui/WakeWord.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sarnel {

class TObject;

using TThreadMethod = std::function<void()>;

// One piece of work that another thread hands to the GUI thread: the queue's only item type
// (Synchronize calls and sent messages are both made of it). The sender blocks until the item
// is released; the GUI thread releases it when Run returns, or earlier if Run says so.
class TGuiCall {
public:
    virtual ~TGuiCall() = default;
    // GUI thread. Must not throw (a stray exception goes to HandleException).
    virtual void Run() = 0;
    // Lets the sender go on; later calls do nothing. Returns whether this call released it.
    bool Release();
    bool Released() const;
    // The sender: blocks until released.
    void AwaitRelease();

    // The queued call whose Run is innermost on this thread's stack; nullptr outside, and inside
    // work that runs directly (a Synchronize or SendMessageA issued on the GUI thread itself).
    static TGuiCall* Current();

    // Makes Call (or nullptr) the current call for its lifetime.
    class TCurrentScope {
    public:
        explicit TCurrentScope(TGuiCall* Call);
        ~TCurrentScope();
        TCurrentScope(const TCurrentScope&) = delete;
        TCurrentScope& operator=(const TCurrentScope&) = delete;

    private:
        TGuiCall* FSaved;
    };

private:
    std::atomic<bool> FReleased{false};
    TWakeWord FDone; // bumped once, by the release
};

// Shows an error that a GUI handler raised. Runs on the GUI thread.
using TExceptionDisplay = std::function<void(TObject* Sender, const std::exception& E)>;

// An outside event loop that serves the application's queue (platform/qt has one).
class TEventLoop {
public:
    virtual ~TEventLoop() = default;
    // The wake hook. Any thread, any time: work was queued for the GUI thread; make the loop
    // call Application().HandleQueued() soon. Must not block and must not run the work itself.
    virtual void Wake() = 0;
    // GUI thread: handle the loop's own pending events once, without waiting.
    virtual void ProcessEvents() = 0;
    // GUI thread: block until the loop has an event (a Wake counts) or Deadline passes, then
    // handle what arrived.
    virtual void WaitForEvents(std::chrono::steady_clock::time_point Deadline) = 0;
};

class TApplication {
public:
    TApplication();
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Caption of the error display.
    std::string Title() const;
    void SetTitle(std::string Value);

    bool IsGuiThread() const { return std::this_thread::get_id() == FGuiThread; }
    std::thread::id GuiThreadId() const { return FGuiThread; }

    // Runs Method on the GUI thread. On the GUI thread it simply runs it. From any other thread
    // the call is queued, the GUI thread woken, and the caller blocks until Method has run; an
    // exception Method raises is raised again in the caller. Blocks as long as the GUI thread
    // serves nothing (no event loop, ProcessMessages or waiting TThread::WaitFor).
    void Synchronize(const TThreadMethod& Method);

    // Any thread, the GUI thread included: queues Method for the GUI thread and returns at
    // once. It runs when the GUI thread next serves its queue (never inside this call); an
    // exception it raises goes to HandleException. What is still queued when the application
    // ends never runs.
    void Post(TThreadMethod Method);

    // GUI thread: runs the queued calls and sent messages that were queued when it started
    // (so a busy sender cannot keep it from returning), then lets the event loop, if one is
    // set, handle its pending events. Safe to call from inside a queued call or a handler.
    // Does nothing on any other thread.
    void ProcessMessages();

    // GUI thread, for headless tests and modal waits: processes messages (and the event loop's
    // events) until Done() holds or Timeout passes, blocking in between; returns Done().
    // Done() is checked after every handled item and whenever the GUI thread is woken.
    bool ProcessMessagesUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout);

    // GUI thread: blocks until Done() holds, serving queued calls and sent messages meanwhile
    // but not the event loop's own events. Whoever makes Done() true from another thread calls
    // WakeGuiThread() afterwards. TThread::WaitFor uses it.
    void ServeUntil(const std::function<bool()>& Done);

    // Any thread: makes a GUI thread blocked in ServeUntil or ProcessMessagesUntil recheck its
    // condition, and wakes the event loop.
    void WakeGuiThread();

    // For event-loop bridges, GUI thread: runs the queued items, as ProcessMessages does,
    // without asking the event loop for its events.
    void HandleQueued();

    // Another thread: queues Call behind everything queued before, wakes the GUI thread and
    // blocks until Call is released. On the GUI thread: runs Call at once.
    void Deliver(const std::shared_ptr<TGuiCall>& Call);

    // Shows E through the display (default: "Title: message" on stderr). The message gets a
    // full stop appended when its last character sorts above "." (DisplayMessage), and an
    // Exception's Reason, where it has one, as a second line. Called from
    // another thread, a display that was set still runs on the GUI thread (through
    // Synchronize); the default one writes at once. A display that throws is not allowed to
    // escape: its own error goes to stderr.
    void HandleException(TObject* Sender, const std::exception& E);
    // An empty display restores the default.
    void SetExceptionDisplay(TExceptionDisplay Display);
    static std::string DisplayMessage(const std::exception& E);
    // What the error concerns, for a line of its own under the message: an Exception's
    // Subject ("Port: ttyUSB0"), empty for none.
    static std::string DisplaySubject(const std::exception& E);

    // The outside event loop, not owned; nullptr for none (headless). GUI thread only. The
    // loop must outlive its registration: clear it before destroying the loop.
    void SetEventLoop(TEventLoop* Loop);

private:
    bool RunOne(std::uint64_t Limit);
    void Enqueue(const std::shared_ptr<TGuiCall>& Call);
    void RunCall(TGuiCall& Call);
    void DefaultDisplay(TObject* Sender, const std::exception& E) const;

    const std::thread::id FGuiThread;
    mutable std::mutex FLock;
    TWakeWord FChanged; // queue grew or WakeGuiThread
    std::deque<std::pair<std::uint64_t, std::shared_ptr<TGuiCall>>> FQueue;
    std::uint64_t FQueued = 0; // sequence number of the last queued item
    std::string FTitle;
    TExceptionDisplay FDisplay;   // GUI thread only
    mutable std::mutex FLoopLock; // guards FLoop against Wake from other threads
    TEventLoop* FLoop = nullptr;
};

// The process's one application object, created on first use; the thread that first calls
// this is the GUI thread.
TApplication& Application();

} // namespace sarnel
