/*
 * Tests the thread class through a subclass that runs a lambda as its body, with the test thread
 * as the GUI thread. The tests follow a thread from suspended creation through Resume, body,
 * OnTerminate and WaitFor to destruction, and check the return value, the kept exception and the
 * priority on the way. When the body or OnTerminate needs the GUI thread, the test has to pump, or
 * destroy the thread, whose Stop then serves the waiting call. Signals fix the order of steps
 * between the threads.
 */
#include "platform/gui/Thread.h"

#include "platform/gui/Messages.h"
#include "tests/support/GuiPump.h"

#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <unistd.h>

namespace sarnel {
namespace {

using test::PumpUntil;
using test::TGuiPumpSignal;

// A thread whose body is a function; stops in its own destructor, as derived classes must.
class TFunctionThread : public TThread {
public:
    explicit TFunctionThread(std::function<void(TFunctionThread&)> Body) : FBody(std::move(Body)) {}
    // The body may still be running here. Once this destructor ends, FBody is destroyed and
    // Execute no longer resolves to this class, so a stop in the base destructor would come too
    // late.
    ~TFunctionThread() override { Stop(); }

    using TThread::SetReturnValue;
    using TThread::Synchronize;

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(TFunctionThread&)> FBody;
};

int niceOfThisThread() {
    // On Linux the nice value belongs to the single thread, and getpriority accepts a thread id,
    // so this reads the calling thread and not the whole process.
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
}

TEST(ThreadTest, CreatedSuspendedAndNeverRunWithoutResume) {
    std::atomic<int> Runs{0};
    {
        TFunctionThread Thread([&](TFunctionThread&) { ++Runs; });
        EXPECT_TRUE(Thread.Suspended());
        EXPECT_EQ(Thread.WaitFor(), 0) << "a thread never started is not waited for";
    }
    // The block above has destroyed the thread by now, so this also shows that destruction does
    // not start a body that was never resumed.
    EXPECT_EQ(Runs, 0);

    TFunctionThread Thread([&](TFunctionThread& Self) {
        ++Runs;
        Self.SetReturnValue(7);
    });
    Thread.Resume();
    // A second Resume must not start the body again; Runs is checked to be 1 below.
    Thread.Resume();
    EXPECT_FALSE(Thread.Suspended());
    EXPECT_EQ(Thread.WaitFor(), 7);
    EXPECT_TRUE(Thread.Finished());
    EXPECT_EQ(Runs, 1);
    EXPECT_FALSE(Thread.FatalException());
}

TEST(ThreadTest, ExceptionLeavingBodyEndsThreadAndIsKeptUnshown) {
    int Shown = 0;
    Application().SetExceptionDisplay([&](TObject*, const std::exception&) { ++Shown; });
    TFunctionThread Thread([&](TFunctionThread&) { throw std::runtime_error("body failed"); });
    Thread.Resume();
    // Returns normally although the body threw; the exception is left in FatalException.
    Thread.WaitFor();
    // Cleared before the ASSERT, whose early return would leave a display that refers to the dead
    // local Shown.
    Application().SetExceptionDisplay(nullptr);

    ASSERT_TRUE(Thread.FatalException());
    EXPECT_THROW(std::rethrow_exception(Thread.FatalException()), std::runtime_error);
    EXPECT_EQ(Shown, 0);
}

TEST(ThreadTest, BodyRunsUntilTerminated) {
    TGuiPumpSignal Running;
    std::atomic<int> Laps{0};
    auto Thread = std::make_unique<TFunctionThread>([&](TFunctionThread& Self) {
        Running.Set();
        while (!Self.Terminated())
            Self.Synchronize([&] { ++Laps; });
    });
    Thread->Resume();
    // Waiting without a pump works here because the body sets Running before its first
    // Synchronize.
    ASSERT_TRUE(Running.Wait());
    ASSERT_TRUE(PumpUntil([&] { return Laps > 2; }));
    // The body is probably inside Synchronize at this moment. The destructor's Stop has to serve
    // that call and make Terminated true, or the loop would never end.
    Thread.reset();
    const int Final = Laps;
    // Serves whatever might still be queued; a call left over from the destroyed thread would
    // raise Laps above Final.
    Application().ProcessMessages();
    EXPECT_EQ(Laps, Final) << "nothing runs once the thread is destroyed";
}

// The destruction of a thread on the GUI thread, while the body waits for the GUI thread.
struct TBlockedCase {
    // Becomes the end of the test's name, so it must be unique and made of letters and digits.
    const char* Name;
    // Hands one piece of work to the GUI thread and blocks until it is done. Each case must raise
    // the counter by exactly one, either itself or through the window's procedure.
    std::function<void(TFunctionThread&, win::HWND, std::atomic<int>&)> Hand;
};

class ThreadBlockedOnGuiTest : public ::testing::TestWithParam<TBlockedCase> {};

TEST_P(ThreadBlockedOnGuiTest, DestructionServesTheWaitingCallInsteadOfDeadlocking) {
    std::atomic<int> Delivered{0};
    // Allocated before the thread and deallocated after it, since the body may send to the window
    // until the thread is destroyed.
    const win::HWND Window = AllocateHWnd([&](TMessage&) { ++Delivered; });
    TGuiPumpSignal AboutToHand;
    {
        TFunctionThread Thread([&](TFunctionThread& Self) {
            AboutToHand.Set();
            GetParam().Hand(Self, Window, Delivered);
        });
        Thread.Resume();
        // Not serving the queue here: the body is, or soon will be, stuck handing over.
        ASSERT_TRUE(AboutToHand.Wait());
    }
    // Exactly 1 means that the waiting call was neither dropped nor run twice during destruction.
    EXPECT_EQ(Delivered, 1);
    DeallocateHWnd(Window);
}

INSTANTIATE_TEST_SUITE_P(
    , ThreadBlockedOnGuiTest,
    ::testing::Values(TBlockedCase{"Synchronize",
                                   [](TFunctionThread& Self, win::HWND,
                                      std::atomic<int>& Delivered) {
                                       Self.Synchronize([&] { ++Delivered; });
                                   }},
                      TBlockedCase{"SentMessage",
                                   [](TFunctionThread&, win::HWND Window, std::atomic<int>&) {
                                       win::SendMessageA(Window, win::WM_USER + 1, 1, 0);
                                   }}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ThreadTest, WaitForOnAnotherThreadAndOnTerminateOnGuiThread) {
    std::thread::id TerminateRanOn;
    TGuiPumpSignal Release;
    TFunctionThread Thread([&](TFunctionThread& Self) {
        Release.Wait();
        Self.SetReturnValue(3);
    });
    // Set before Resume, so the thread cannot end before the handler is in place.
    Thread.OnTerminate = [&](TThread* Sender) {
        EXPECT_EQ(Sender, &Thread);
        TerminateRanOn = std::this_thread::get_id();
    };
    Thread.Resume();

    int Waited = -1;
    TGuiPumpSignal WaiterDone;
    std::thread Waiter([&] {
        Waited = Thread.WaitFor();
        WaiterDone.Set();
    });
    Release.Set();
    // OnTerminate goes through Synchronize, so the waiter returns only while this thread serves.
    ASSERT_TRUE(PumpUntil([&] { return WaiterDone.IsSet(); }));
    Waiter.join();
    EXPECT_EQ(Waited, 3);
    EXPECT_EQ(TerminateRanOn, std::this_thread::get_id());
}

TEST(ThreadTest, WaitingForItselfIsRefusedButStoppingItselfTerminates) {
    bool Refused = false, TerminatedAfterStop = false;
    // A thread that waited for its own end would never return, so WaitFor throws logic_error. Stop
    // called from the body must not wait either: it only makes Terminated true, and the body runs
    // on.
    TFunctionThread Thread([&](TFunctionThread& Self) {
        try {
            Self.WaitFor();
        } catch (const std::logic_error&) {
            Refused = true;
        }
        Self.Stop();
        TerminatedAfterStop = Self.Terminated();
    });
    Thread.Resume();
    Thread.WaitFor();
    EXPECT_TRUE(Refused);
    EXPECT_TRUE(TerminatedAfterStop);
}

TEST(ThreadTest, PriorityAppliedAtStartAndWhileRunning) {
    // Only lowering is tested (nice values rising): raising needs privileges.
    const int Base = niceOfThisThread();
    ASSERT_LE(Base, NiceValueOf(tpLower)) << "the tests must not run under a raised nice value";
    int AtStart = 0, AfterChange = 0;
    TGuiPumpSignal Started, Changed;
    TFunctionThread Thread([&](TFunctionThread&) {
        AtStart = niceOfThisThread();
        Started.Set();
        // Keeps the body alive between its two readings, so the second one is certain to follow
        // the change to tpLowest.
        Changed.Wait();
        AfterChange = niceOfThisThread();
    });
    // Given before the thread runs, so the body must find it already applied in its first reading.
    Thread.SetPriority(tpLower);
    Thread.Resume();
    ASSERT_TRUE(Started.Wait());
    Thread.SetPriority(tpLowest);
    Changed.Set();
    Thread.WaitFor();
    EXPECT_EQ(Thread.Priority(), tpLowest);
    EXPECT_EQ(AtStart, NiceValueOf(tpLower));
    EXPECT_EQ(AfterChange, NiceValueOf(tpLowest));
    EXPECT_EQ(niceOfThisThread(), Base) << "the GUI thread keeps its own";
}

} // namespace
} // namespace sarnel
