// Thread priorities on Windows: the thread's priority level.
#include "platform/gui/Thread.h"

#include "tests/platform/gui/FunctionThread.h"
#include "tests/support/GuiPump.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace sarnel {
namespace {

using test::TFunctionThread;
using test::TGuiPumpSignal;

int levelOfThisThread() {
    return ::GetThreadPriority(::GetCurrentThread());
}

TEST(ThreadPriorityWinTest, PriorityAppliedAtStartAndWhileRunning) {
    const int Base = levelOfThisThread();
    int AtStart = 0, AfterChange = 0;
    TGuiPumpSignal Started, Changed;
    TFunctionThread Thread([&](TFunctionThread&) {
        AtStart = levelOfThisThread();
        Started.Set();
        Changed.Wait();
        AfterChange = levelOfThisThread();
    });
    Thread.SetPriority(tpLower);
    Thread.Resume();
    ASSERT_TRUE(Started.Wait());
    Thread.SetPriority(tpHigher);
    Changed.Set();
    Thread.WaitFor();
    EXPECT_EQ(Thread.Priority(), tpHigher);
    EXPECT_EQ(AtStart, THREAD_PRIORITY_BELOW_NORMAL);
    EXPECT_EQ(AfterChange, THREAD_PRIORITY_ABOVE_NORMAL);
    EXPECT_EQ(levelOfThisThread(), Base) << "the GUI thread keeps its own";
}

} // namespace
} // namespace sarnel
