#include "platform/gui/Messages.h"

#include "platform/gui/Application.h"
#include "tests/platform/gui/JoinServing.h"
#include "tests/support/GuiPump.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace sarnel {
namespace {

using namespace win;
using test::PumpUntil;
using test::TGuiPumpSignal;

// A hidden window that frees itself with the test.
class TWindow {
public:
    explicit TWindow(TWndMethod Method) : FWnd(AllocateHWnd(std::move(Method))) {}
    ~TWindow() { DeallocateHWnd(FWnd); }
    HWND Handle() const { return FWnd; }

private:
    HWND FWnd;
};

// Sends from a worker thread while the test thread serves the GUI queue.
LRESULT sendFromWorker(HWND Wnd, UINT Msg, WPARAM WParam = 0) {
    LRESULT Result = -1;
    TGuiPumpSignal Done;
    std::thread Sender([&] {
        Result = SendMessageA(Wnd, Msg, WParam, 0);
        Done.Set();
    });
    test::JoinServing(Sender, Done);
    return Result;
}

TEST(MessagesTest, SendRunsProcedureOnGuiThreadAndReturnsItsResult) {
    struct TSeen {
        std::thread::id Thread;
        BOOL InSend;
        TMessage Message;
    };
    std::vector<TSeen> Seen;
    TWindow Window([&](TMessage& M) {
        // M is copied before its Result is set, so Seen holds the message as it arrived.
        Seen.push_back({std::this_thread::get_id(), InSendMessage(), M});
        M.Result = static_cast<LRESULT>(M.WParam) * 2;
    });

    EXPECT_EQ(SendMessageA(Window.Handle(), WM_USER + 1, 10, 5), 20);
    EXPECT_EQ(sendFromWorker(Window.Handle(), WM_USER + 2, 21), 42);

    ASSERT_EQ(Seen.size(), 2u);
    for (const auto& S : Seen)
        EXPECT_EQ(S.Thread, std::this_thread::get_id());
    EXPECT_FALSE(Seen[0].InSend) << "sent by the GUI thread itself";
    EXPECT_TRUE(Seen[1].InSend);
    EXPECT_EQ(Seen[0].Message.Msg, WM_USER + 1);
    EXPECT_EQ(Seen[0].Message.LParam, 5);
    EXPECT_EQ(Seen[1].Message.Msg, WM_USER + 2);
    EXPECT_FALSE(InSendMessage());
}

TEST(MessagesTest, ReplyReleasesSenderBeforeProcedureReturns) {
    TGuiPumpSignal SenderReturned;
    LRESULT Received = -1;
    BOOL FirstReply = false, SecondReply = true, InSendAfterReply = false;
    bool SenderWasBackBeforeReturn = false;
    TWindow Window([&](TMessage& M) {
        // The first reply fixes the sender's result at 42 and lets it go; the second finds the
        // message already answered and returns false. InSendMessage stays true, since the
        // procedure is still handling a message from another thread.
        FirstReply = ReplyMessage(42);
        SecondReply = ReplyMessage(43);
        InSendAfterReply = InSendMessage();
        // The sender must be running again while this procedure still runs.
        SenderWasBackBeforeReturn = SenderReturned.Wait();
        // Comes after the reply, so the sender keeps 42 and never sees 7.
        M.Result = 7;
    });
    std::thread Sender([&] {
        Received = SendMessageA(Window.Handle(), WM_USER, 0, 0);
        SenderReturned.Set();
    });
    ASSERT_TRUE(PumpUntil([&] { return SenderReturned.IsSet(); }));
    Sender.join();

    EXPECT_TRUE(SenderWasBackBeforeReturn);
    EXPECT_EQ(Received, 42);
    EXPECT_TRUE(FirstReply);
    EXPECT_FALSE(SecondReply);
    EXPECT_TRUE(InSendAfterReply);
    EXPECT_FALSE(ReplyMessage(1)) << "outside any procedure";
}

TEST(MessagesTest, RepliedMessagesRunInOrderSentAlsoNestedInsideAHandler) {
    // As a port's event thread does: each message is replied at once, so the sender queues the
    // next while the GUI thread is still in a handler; a handler that processes messages runs
    // the following ones inside itself, in order.
    constexpr WPARAM Count = 5;
    std::vector<WPARAM> Log;
    WPARAM Started = 0;
    TWindow Window([&](TMessage& M) {
        ReplyMessage(0);
        ++Started;
        Log.push_back(M.WParam);
        // Message 1 pumps inside its own handler until all five have started. Messages 2 to 5 do
        // not pump, so each logs its start and end together (2, 102, then 3, 103 and so on), and
        // 101 comes last.
        if (M.WParam == 1) PumpUntil([&] { return Started == Count; });
        Log.push_back(100 + M.WParam);
    });
    TGuiPumpSignal Done;
    std::thread Sender([&] {
        for (WPARAM I = 1; I <= Count; ++I)
            SendMessageA(Window.Handle(), WM_USER, I, 0);
        Done.Set();
    });
    // Done alone is not enough: the last send returns at the reply, before its handler has written
    // to Log. Five messages with two entries each make 10.
    ASSERT_TRUE(PumpUntil([&] { return Done.IsSet() && Log.size() == 2 * Count; }));
    Sender.join();
    const std::vector<WPARAM> Expected{1, 2, 102, 3, 103, 4, 104, 5, 105, 101};
    EXPECT_EQ(Log, Expected);
}

TEST(MessagesTest, WindowGoneBeforeItsMessageRunsAnswersZero) {
    int SecondCalls = 0;
    // Held by pointer so that the first window's procedure can destroy it before the test ends.
    auto Second = std::make_unique<TWindow>([&](TMessage& M) {
        ++SecondCalls;
        M.Result = 9;
    });
    // Saved now, because the handle is still used after the window object is gone.
    const HWND SecondHandle = Second->Handle();
    TWindow First([&](TMessage&) {
        // Replying first lets the sender go on to the second window. The GUI thread is busy in
        // this procedure, so that message cannot run before the window is gone, whether it is
        // queued before or after the reset.
        ReplyMessage(0);
        // The sender's next message, to the second window, may already be queued.
        Second.reset();
    });
    LRESULT SecondResult = -1;
    TGuiPumpSignal Done;
    std::thread Sender([&] {
        SendMessageA(First.Handle(), WM_USER, 0, 0);
        SecondResult = SendMessageA(SecondHandle, WM_USER, 0, 0);
        Done.Set();
    });
    ASSERT_TRUE(PumpUntil([&] { return Done.IsSet(); }));
    Sender.join();
    EXPECT_EQ(SecondResult, 0);
    EXPECT_EQ(SecondCalls, 0);
    // A send from the GUI thread, which passes no queue, gives the same answer for a dead handle,
    // and so does a null handle.
    EXPECT_EQ(SendMessageA(SecondHandle, WM_USER, 0, 0), 0);
    EXPECT_EQ(SendMessageA(nullptr, WM_USER, 0, 0), 0);
}

TEST(MessagesTest, ProcedureMayDeallocateItsOwnWindow) {
    auto State = std::make_shared<std::vector<int>>();
    HWND Wnd = nullptr;
    // Wnd is captured by reference because its value is known only once AllocateHWnd has returned.
    // State is shared, so the test can still count the calls after the procedure has been
    // destroyed.
    Wnd = AllocateHWnd([State, &Wnd](TMessage& M) {
        DeallocateHWnd(Wnd);
        State->push_back(1); // the procedure's captures are still alive
        M.Result = 3;
    });
    // The result 3 still reaches the caller although the window went away during the call. The
    // second send finds no window, so it answers 0 and State keeps one entry.
    EXPECT_EQ(SendMessageA(Wnd, WM_USER, 0, 0), 3);
    EXPECT_EQ(SendMessageA(Wnd, WM_USER, 0, 0), 0);
    EXPECT_EQ(State->size(), 1u);
}

TEST(MessagesTest, ExceptionInProcedureGoesToDisplayAndSenderGoesOn) {
    std::vector<std::string> Shown;
    Application().SetExceptionDisplay(
        [&](TObject*, const std::exception& E) { Shown.push_back(E.what()); });
    TWindow Window([](TMessage& M) {
        // With WParam 1 the sender already has its 5 when the exception leaves. Without a reply
        // the 8 is discarded along with the handler, and the sender gets 0.
        if (M.WParam == 1) ReplyMessage(5);
        M.Result = 8;
        throw std::runtime_error("handler failed");
    });
    EXPECT_EQ(sendFromWorker(Window.Handle(), WM_USER, 0), 0);
    EXPECT_EQ(sendFromWorker(Window.Handle(), WM_USER, 1), 5);
    EXPECT_EQ(SendMessageA(Window.Handle(), WM_USER, 0, 0), 0);
    // These tests have no fixture to clear the display, which refers to the local Shown.
    Application().SetExceptionDisplay(nullptr);
    // One entry for each of the three sends: a message answered early still has its exception
    // shown.
    EXPECT_EQ(Shown, std::vector<std::string>(3, "handler failed"));
}

TEST(MessagesTest, AllocateNeedsAProcedure) {
    EXPECT_THROW(AllocateHWnd(nullptr), std::invalid_argument);
}

} // namespace
} // namespace sarnel
