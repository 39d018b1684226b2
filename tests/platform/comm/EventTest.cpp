// Events and waits, and the per-thread last error.
#include "platform/comm/Comm.h"
#include "tests/support/LoopHelpers.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sarnel::win {
namespace {

using test::Handle;
using test::NewEvent;

TEST(EventTest, ManualStaysSetAutoResetsOnTheWaitItSatisfies) {
    Handle manual = NewEvent(true, true);
    Handle automatic = NewEvent(false, true);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(automatic));
    ASSERT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
}

TEST(EventTest, WaitAnyReportsTheFirstSignalledInListOrder) {
    Handle a = NewEvent(true, false), b = NewEvent(true, true), c = NewEvent(true, true);
    HANDLE list[3] = {a, b, c};
    EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, INFINITE), WAIT_OBJECT_0 + 1);
    SetEvent(a);
    EXPECT_EQ(WaitForMultipleObjects(3, list, FALSE, INFINITE), WAIT_OBJECT_0);
    ResetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(3, list, TRUE, 0), WAIT_TIMEOUT);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(3, list, TRUE, 0), WAIT_OBJECT_0);
}

TEST(EventTest, WaitAllTakesAutoResetEventsTogether) {
    Handle a = NewEvent(false, true), b = NewEvent(false, false);
    HANDLE list[2] = {a, b};
    EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0); // not taken by the failed wait
    SetEvent(a);
    SetEvent(b);
    EXPECT_EQ(WaitForMultipleObjects(2, list, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 0), WAIT_TIMEOUT);
}

TEST(EventTest, SetFromAnotherThreadWakesTheWaiter) {
    Handle stop = NewEvent(true, false), other = NewEvent(false, false);
    for (int i = 0; i < 200; ++i) {
        std::thread setter([&] { SetEvent(other); });
        HANDLE list[2] = {stop, other};
        EXPECT_EQ(WaitForMultipleObjects(2, list, FALSE, 10000), WAIT_OBJECT_0 + 1);
        setter.join();
    }
}

// Two threads set an event each at about the same moment, so that the second wake often lands
// while the waiter is still handling the first. Every wake must reach it all the same: a lost
// one leaves a later wait asleep until its time limit, although its event is set (the wait
// then still reports the event, so the sleep is what shows the loss).
TEST(EventTest, WakesThatArriveTogetherAreNeverLost) {
    Handle a = NewEvent(false, false), b = NewEvent(false, false);
    // The rounds are handed out under a lock and a condition variable (mingw's libstdc++ loses
    // notifications of std::atomic::wait, which would show here as our loss).
    std::mutex lock;
    std::condition_variable next;
    int round = 0;
    constexpr int rounds = 3000;
    auto setter = [&](HANDLE event) {
        for (int seen = 0; seen < rounds; ++seen) {
            {
                std::unique_lock hold(lock);
                next.wait(hold, [&] { return round > seen; });
            }
            SetEvent(event);
        }
    };
    std::thread setA(setter, static_cast<HANDLE>(a)), setB(setter, static_cast<HANDLE>(b));
    HANDLE list[2] = {a, b};
    constexpr auto limit = std::chrono::seconds(5);
    int slept = 0;
    for (int i = 0; i < rounds && slept == 0; ++i) {
        {
            std::lock_guard hold(lock);
            ++round;
        }
        next.notify_all();
        // Both events are taken before the next round starts.
        for (int taken = 0; taken < 2; ++taken) {
            const auto start = std::chrono::steady_clock::now();
            EXPECT_NE(WaitForMultipleObjects(2, list, FALSE, 5000), WAIT_TIMEOUT);
            if (std::chrono::steady_clock::now() - start >= limit) ++slept;
        }
    }
    {
        std::lock_guard hold(lock);
        round = rounds;
    }
    next.notify_all();
    setA.join();
    setB.join();
    EXPECT_EQ(slept, 0) << "a wait slept until its limit although its event was set";
}

TEST(EventTest, BadArgumentsFail) {
    Handle e = NewEvent();
    HANDLE list[65];
    for (HANDLE& h : list)
        h = e;
    EXPECT_EQ(WaitForMultipleObjects(0, list, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(WaitForMultipleObjects(65, list, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    ASSERT_TRUE(CloseHandle(closed));
    for (HANDLE bad : {closed, INVALID_HANDLE_VALUE, HANDLE(nullptr)}) {
        EXPECT_EQ(WaitForSingleObject(bad, 0), WAIT_FAILED);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        EXPECT_FALSE(SetEvent(bad));
        EXPECT_FALSE(CloseHandle(bad));
    }
    HANDLE fresh = CreateEventA(nullptr, TRUE, TRUE, nullptr); // may reuse the slot
    EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
    CloseHandle(fresh);

    EXPECT_EQ(CreateEventA(nullptr, TRUE, TRUE, "named"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(EventTest, LastErrorBelongsToTheThread) {
    SetLastError(ERROR_IO_PENDING);
    std::thread([] {
        EXPECT_EQ(GetLastError(), 0u);
        SetLastError(ERROR_ACCESS_DENIED);
    }).join();
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);
}

TEST(EventTest, TimeoutElapses) {
    Handle e = NewEvent(true, false);
    EXPECT_EQ(WaitForSingleObject(e, 20), WAIT_TIMEOUT);
}

} // namespace
} // namespace sarnel::win
