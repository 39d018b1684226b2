#include "platform/gui/WakeWord.h"

#include "platform/gui/Application.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace sarnel {
namespace {

using namespace std::chrono_literals;

TEST(WakeWordTest, BumpWakesSleepersAndAStaleCountDoesNotSleep) {
    TWakeWord Word;
    std::atomic<bool> Flag{false};
    std::atomic<int> Woken{0};
    auto Sleeper = [&] {
        for (;;) {
            const std::uint32_t Seen = Word.Value();
            if (Flag.load()) break;
            Word.Wait(Seen);
        }
        ++Woken;
    };
    std::thread First(Sleeper), Second(Sleeper);
    Flag.store(true);
    Word.Bump();
    First.join();
    Second.join();
    EXPECT_EQ(Woken.load(), 2);

    // A count taken before a bump never blocks, with or without a deadline.
    const std::uint32_t Stale = Word.Value();
    Word.Bump();
    Word.Wait(Stale);
    Word.Wait(Stale, std::chrono::steady_clock::now() + 1h);
}

TEST(WakeWordTest, DeadlineEndsTheWait) {
    TWakeWord Word;
    // Nothing bumps the word: the wait ends at the deadline, neither before it (a deadline
    // read on the wrong clock) nor never (the test's time limit catches that).
    const auto Deadline = std::chrono::steady_clock::now() + 20ms;
    Word.Wait(Word.Value(), Deadline);
    EXPECT_GE(std::chrono::steady_clock::now(), Deadline);
    Word.Wait(Word.Value(), Deadline - 1h); // long past: returns at once
    EXPECT_FALSE(Application().ProcessMessagesUntil([] { return false; }, 20ms));
}

} // namespace
} // namespace sarnel
