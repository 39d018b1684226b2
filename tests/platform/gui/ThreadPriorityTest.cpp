// Thread priorities on POSIX: the nice value of the thread.
#include "platform/gui/Thread.h"

#include "tests/platform/gui/FunctionThread.h"
#include "tests/support/GuiPump.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace sarnel {
namespace {

using test::TFunctionThread;
using test::TGuiPumpSignal;

int niceOfThisThread() {
    return getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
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
        Changed.Wait();
        AfterChange = niceOfThisThread();
    });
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
