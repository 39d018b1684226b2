/*
 * Keeps hidden windows as entries in one mutex-guarded table and runs their procedures. A send
 * from the GUI thread looks the procedure up and calls it in place; a send from another thread
 * becomes a queued call that does the same lookup when it runs, while the sender waits for it.
 * Both paths end in runProcedure, which turns an exception into result 0.
 */
#include "platform/gui/Messages.h"

#include "platform/gui/Application.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace sarnel {

namespace {

using TProcedure = std::shared_ptr<const TWndMethod>;

// Handles are numbers that are never reused, so a stale handle finds nothing instead of
// another window.
class TWindowTable {
public:
    // The count is raised before use, so the first handle is 1 and 0 stays free to mean no window.
    win::HWND Add(TWndMethod Method) {
        auto Procedure = std::make_shared<const TWndMethod>(std::move(Method));
        std::lock_guard Lock(FLock);
        const auto Id = ++FLastId;
        FWindows.emplace(Id, std::move(Procedure));
        return reinterpret_cast<win::HWND>(Id);
    }

    void Remove(win::HWND Wnd) {
        TProcedure Removed; // destroyed outside the lock: its captures may do anything
        // Locals are destroyed in reverse order, so with Lock declared after Removed the mutex is
        // released first, and a captured object's destructor can call back into this table without
        // deadlock.
        std::lock_guard Lock(FLock);
        auto It = FWindows.find(reinterpret_cast<std::uintptr_t>(Wnd));
        if (It == FWindows.end()) return;
        Removed = std::move(It->second);
        FWindows.erase(It);
    }

    // The copy keeps the procedure alive while it runs, even if it deallocates its window.
    TProcedure Find(win::HWND Wnd) const {
        std::lock_guard Lock(FLock);
        auto It = FWindows.find(reinterpret_cast<std::uintptr_t>(Wnd));
        return It == FWindows.end() ? nullptr : It->second;
    }

private:
    mutable std::mutex FLock;
    std::uintptr_t FLastId = 0;
    std::map<std::uintptr_t, TProcedure> FWindows;
};

TWindowTable& windows() {
    static TWindowTable Table;
    return Table;
}

void runProcedure(const TWndMethod& Procedure, TMessage& Message) {
    try {
        Procedure(Message);
        return;
    } catch (const std::exception& E) {
        Application().HandleException(nullptr, E);
    } catch (...) {
        std::fputs("Unknown exception in a window procedure\n", stderr);
    }
    // A half-finished procedure has no answer.
    Message.Result = 0;
}

// A message sent from another thread, waiting in the GUI thread's queue.
class TSentMessage final : public TGuiCall {
public:
    TSentMessage(win::HWND Wnd, win::UINT Msg, win::WPARAM WParam, win::LPARAM LParam)
        : FWnd(Wnd), FMessage{Msg, WParam, LParam, 0} {}

    void Run() override {
        // Looked up when the call runs, not when it was sent: a window deallocated in between
        // leaves FResult at its initial 0.
        const TProcedure Procedure = windows().Find(FWnd);
        if (!Procedure) return;
        TMessage Message = FMessage;
        runProcedure(*Procedure, Message);
        std::lock_guard Lock(FResultLock);
        if (!FReplied) FResult = Message.Result;
    }

    // The first reply settles the value: after Reply(7), a procedure ending with Result 3 still
    // gives the sender 7. FResultLock is dropped before Release because the sender reads Result
    // under it.
    bool Reply(win::LRESULT Result) {
        {
            std::lock_guard Lock(FResultLock);
            if (FReplied) return false;
            FReplied = true;
            FResult = Result;
        }
        return Release();
    }

    // Sender side, after the release.
    win::LRESULT Result() const {
        std::lock_guard Lock(FResultLock);
        return FResult;
    }

private:
    const win::HWND FWnd;
    const TMessage FMessage;
    mutable std::mutex FResultLock;
    bool FReplied = false;
    win::LRESULT FResult = 0;
};

} // namespace

win::HWND AllocateHWnd(TWndMethod Method) {
    if (!Method) throw std::invalid_argument("AllocateHWnd needs a window procedure");
    return windows().Add(std::move(Method));
}

void DeallocateHWnd(win::HWND Wnd) {
    if (Wnd) windows().Remove(Wnd);
}

namespace win {

LRESULT SendMessageA(HWND Wnd, UINT Msg, WPARAM WParam, LPARAM LParam) {
    TApplication& App = Application();
    if (!App.IsGuiThread()) {
        // Shared ownership, because after an early reply the sender can return while Run is still
        // using this object.
        auto Sent = std::make_shared<TSentMessage>(Wnd, Msg, WParam, LParam);
        App.Deliver(Sent);
        return Sent->Result();
    }
    const TProcedure Procedure = windows().Find(Wnd);
    if (!Procedure) return 0;
    TMessage Message{Msg, WParam, LParam, 0};
    // Hides an outer sent message while the nested procedure runs, so that its ReplyMessage cannot
    // answer the outer sender by mistake.
    TGuiCall::TCurrentScope Direct(nullptr);
    runProcedure(*Procedure, Message);
    return Message.Result;
}

BOOL InSendMessage() {
    return dynamic_cast<TSentMessage*>(TGuiCall::Current()) != nullptr;
}

BOOL ReplyMessage(LRESULT Result) {
    auto* Sent = dynamic_cast<TSentMessage*>(TGuiCall::Current());
    return Sent && Sent->Reply(Result);
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM) {
    return 0;
}

} // namespace win

} // namespace sarnel
