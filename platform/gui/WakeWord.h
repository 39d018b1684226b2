// A counter that one thread sleeps on and others bump: a futex used directly.
//
// It stands in for a condition variable on the hand-off between a port's event thread and the
// GUI thread. A thread woken from a condition variable takes its mutex back in the contended
// state, so that its next unlock costs a futex wake that finds nobody; on a hand-off that runs
// once per received burst that is one system call on each side for nothing. Here a woken
// thread makes no further call, and a bump that finds no sleeper makes none either.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace sarnel {

class TWakeWord {
public:
    using TTimePoint = std::chrono::steady_clock::time_point;

    // The current count: read it before looking at the condition, then pass it to Wait.
    std::uint32_t Value() const { return FValue.load(std::memory_order_seq_cst); }
    // Any thread, after changing what sleepers look at: wakes every thread in Wait.
    void Bump();
    // Blocks while the count is still Seen, until a Bump or Deadline (max: none). May return
    // early; callers look at their condition again.
    void Wait(std::uint32_t Seen, TTimePoint Deadline = TTimePoint::max()) const;

private:
    std::atomic<std::uint32_t> FValue{0};
    mutable std::atomic<std::uint32_t> FSleepers{0};
};

} // namespace sarnel
