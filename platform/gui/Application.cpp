/*
 * Carries work from other threads to the GUI thread through one numbered queue and shows the
 * errors that work raises. A sender's item goes through Enqueue, which wakes the GUI thread;
 * RunOne takes it out, RunCall runs it and then releases it, and the release is what lets a
 * blocked sender go on. FLock guards the queue, title and display, FLoopLock the loop pointer;
 * neither is held while an item or a display runs, so both may call back into the application.
 * Waits read a wake word first and their condition second, so a change in between ends the wait.
 */
#include "platform/gui/Application.h"

#include "platform/rtl/Exception.h"

#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

namespace sarnel {

namespace {

// Per thread, so a sender blocked on a call does not see it as current.
thread_local TGuiCall* currentCall = nullptr;

// The queued form of Synchronize: runs the method and keeps its exception for the caller.
class TSyncCall final : public TGuiCall {
public:
    explicit TSyncCall(const TThreadMethod& Method) : FMethod(Method) {}

    void Run() override {
        FRan = true;
        try {
            FMethod();
        } catch (...) {
            FError = std::current_exception();
        }
    }

    // Sender side, after the release. The error leaves the call, so the sender's thread
    // holds the last reference to the exception object and frees it itself.
    void Finish() {
        if (FError) std::rethrow_exception(std::exchange(FError, nullptr));
        // Released without having run: the application's destructor emptied the queue.
        if (!FRan)
            throw std::runtime_error("The application ended before the synchronized call ran");
    }

private:
    // A reference is enough because Synchronize keeps the sender, and with it the method, in place
    // until the release.
    const TThreadMethod& FMethod;
    bool FRan = false;
    std::exception_ptr FError;
};

// The queued form of Post: nobody waits for it.
class TPostedCall final : public TGuiCall {
public:
    explicit TPostedCall(TThreadMethod Method) : FMethod(std::move(Method)) {}
    void Run() override { FMethod(); }

private:
    // Owned, unlike in TSyncCall: Post returns before the method runs.
    TThreadMethod FMethod;
};

constexpr std::uint64_t allQueued = std::numeric_limits<std::uint64_t>::max();

} // namespace

bool TGuiCall::Release() {
    // The exchange lets a single caller win. The flag is set before the bump, so a sender woken by
    // the bump finds it true.
    if (FReleased.exchange(true)) return false;
    FDone.Bump();
    return true;
}

bool TGuiCall::Released() const {
    return FReleased.load();
}

void TGuiCall::AwaitRelease() {
    for (;;) {
        const std::uint32_t Seen = FDone.Value();
        if (FReleased.load()) return;
        FDone.Wait(Seen);
    }
}

TGuiCall* TGuiCall::Current() {
    return currentCall;
}

TGuiCall::TCurrentScope::TCurrentScope(TGuiCall* Call) : FSaved(currentCall) {
    currentCall = Call;
}

TGuiCall::TCurrentScope::~TCurrentScope() {
    currentCall = FSaved;
}

TApplication::TApplication() : FGuiThread(std::this_thread::get_id()) {}

TApplication::~TApplication() {
    // Nobody will serve what is still queued; let its senders go rather than hang at exit.
    std::deque<std::pair<std::uint64_t, std::shared_ptr<TGuiCall>>> Pending;
    {
        // Swapped out under the lock but released after it, so woken senders do not run into a
        // held FLock.
        std::lock_guard Lock(FLock);
        Pending.swap(FQueue);
    }
    for (auto& Entry : Pending)
        Entry.second->Release();
}

std::string TApplication::Title() const {
    std::lock_guard Lock(FLock);
    return FTitle;
}

void TApplication::SetTitle(std::string Value) {
    std::lock_guard Lock(FLock);
    FTitle = std::move(Value);
}

void TApplication::Synchronize(const TThreadMethod& Method) {
    if (IsGuiThread()) {
        // Hides an outer queued call while Method runs directly; the outer one is current again
        // afterwards, also after an exception.
        TGuiCall::TCurrentScope Direct(nullptr);
        Method();
        return;
    }
    // Shared with the queue: the sender may return as soon as the flag is set, while the GUI
    // thread is still inside Release.
    auto Call = std::make_shared<TSyncCall>(Method);
    Deliver(Call);
    Call->Finish();
}

void TApplication::Deliver(const std::shared_ptr<TGuiCall>& Call) {
    // Queueing here would block the very thread that has to serve the item.
    if (IsGuiThread()) {
        RunCall(*Call);
        return;
    }
    Enqueue(Call);
    Call->AwaitRelease();
}

void TApplication::Post(TThreadMethod Method) {
    Enqueue(std::make_shared<TPostedCall>(std::move(Method)));
}

void TApplication::Enqueue(const std::shared_ptr<TGuiCall>& Call) {
    {
        std::lock_guard Lock(FLock);
        // Numbered under the lock, so the numbers rise from front to back, starting at 1.
        FQueue.emplace_back(++FQueued, Call);
    }
    FChanged.Bump();
    // Held across Wake, so SetEventLoop(nullptr) returns only after a running Wake has finished
    // with the loop.
    std::lock_guard Lock(FLoopLock);
    if (FLoop) FLoop->Wake();
}

void TApplication::RunCall(TGuiCall& Call) {
    {
        TGuiCall::TCurrentScope Scope(&Call);
        try {
            Call.Run();
        } catch (const std::exception& E) {
            HandleException(nullptr, E);
        } catch (...) {
            std::fputs("Unknown exception in a call on the GUI thread\n", stderr);
        }
    }
    // Reached after an exception too; otherwise the sender would stay blocked.
    Call.Release();
}

bool TApplication::RunOne(std::uint64_t Limit) {
    std::shared_ptr<TGuiCall> Call;
    {
        std::lock_guard Lock(FLock);
        // With items 5, 6 and 7 queued and Limit 7, an item that 6 adds gets number 8 and stays
        // for a later pass.
        if (FQueue.empty() || FQueue.front().first > Limit) return false;
        Call = std::move(FQueue.front().second);
        // Removed before it runs, so a nested ProcessMessages inside the call goes on with the
        // next item.
        FQueue.pop_front();
    }
    RunCall(*Call);
    return true;
}

void TApplication::HandleQueued() {
    if (!IsGuiThread()) return;
    std::uint64_t Limit;
    {
        std::lock_guard Lock(FLock);
        Limit = FQueued;
    }
    while (RunOne(Limit)) {
    }
}

void TApplication::ProcessMessages() {
    if (!IsGuiThread()) return;
    HandleQueued();
    if (FLoop) FLoop->ProcessEvents();
}

void TApplication::ServeUntil(const std::function<bool()>& Done) {
    for (;;) {
        // Done() and the queue are read after Seen, so a wake that follows a change to either
        // is never missed.
        const std::uint32_t Seen = FChanged.Value();
        if (Done()) return;
        if (RunOne(allQueued)) continue;
        FChanged.Wait(Seen);
    }
}

bool TApplication::ProcessMessagesUntil(const std::function<bool()>& Done,
                                        std::chrono::milliseconds Timeout) {
    const auto Deadline = std::chrono::steady_clock::now() + Timeout;
    for (;;) {
        const std::uint32_t Seen = FChanged.Value();
        if (Done()) return true;
        // The deadline is looked at once the queue is empty, so even a zero Timeout serves what is
        // queued.
        if (RunOne(allQueued)) continue;
        if (FLoop) {
            FLoop->ProcessEvents();
            if (Done()) return true;
        }
        if (std::chrono::steady_clock::now() >= Deadline) return Done();
        if (FLoop) {
            // The loop does the blocking here; Enqueue and WakeGuiThread reach it through its
            // Wake.
            FLoop->WaitForEvents(Deadline);
        } else {
            FChanged.Wait(Seen, Deadline);
        }
    }
}

void TApplication::WakeGuiThread() {
    FChanged.Bump();
    std::lock_guard Lock(FLoopLock);
    if (FLoop) FLoop->Wake();
}

void TApplication::SetEventLoop(TEventLoop* Loop) {
    {
        std::lock_guard Lock(FLoopLock);
        FLoop = Loop;
    }
    // Whatever was queued before the loop arrived must not wait for the next wake.
    if (Loop) Loop->Wake();
}

std::string TApplication::DisplayMessage(const std::exception& E) {
    std::string Text = E.what();
    // "Port busy" gets a stop, "Failed!" does not, since "!" sorts below "."; "Retry?" becomes
    // "Retry?.". The cast makes bytes from 0x80 up, as in UTF-8 text, count as above.
    if (!Text.empty() && static_cast<unsigned char>(Text.back()) > '.') Text += '.';
    if (const auto* Ours = dynamic_cast<const Exception*>(&E); Ours && !Ours->Reason().empty())
        Text += "\n" + Ours->Reason();
    return Text;
}

std::string TApplication::DisplaySubject(const std::exception& E) {
    const auto* Ours = dynamic_cast<const Exception*>(&E);
    return Ours ? Ours->Subject() : std::string();
}

void TApplication::SetExceptionDisplay(TExceptionDisplay Display) {
    std::lock_guard Lock(FLock);
    FDisplay = std::move(Display);
}

void TApplication::DefaultDisplay(TObject*, const std::exception& E) const {
    const std::string Caption = Title();
    std::string Text = DisplayMessage(E);
    if (const std::string Subject = DisplaySubject(E); !Subject.empty()) Text += "\n" + Subject;
    if (Caption.empty())
        std::fprintf(stderr, "%s\n", Text.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", Caption.c_str(), Text.c_str());
}

void TApplication::HandleException(TObject* Sender, const std::exception& E) {
    TExceptionDisplay Display;
    {
        std::lock_guard Lock(FLock);
        // Copied so that the display runs without FLock and may itself call Title or
        // SetExceptionDisplay.
        Display = FDisplay;
    }
    if (!Display) {
        // The default display needs no GUI thread, so no other thread has to wait for one.
        DefaultDisplay(Sender, E);
        return;
    }
    if (!IsGuiThread()) {
        try {
            // Comes back into this method on the GUI thread, which reads the display afresh. E
            // stays alive because this thread waits.
            Synchronize([&] { HandleException(Sender, E); });
        } catch (const std::exception& Failure) {
            DefaultDisplay(Sender, Failure);
        }
        return;
    }
    try {
        Display(Sender, E);
    } catch (const std::exception& Failure) {
        // Goes to stderr rather than back to the display, which could throw again without end.
        DefaultDisplay(Sender, Failure);
    } catch (...) {
        std::fputs("Unknown exception in the exception display\n", stderr);
    }
}

TApplication& Application() {
    static TApplication Instance;
    return Instance;
}

} // namespace sarnel
