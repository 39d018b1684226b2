#include "platform/gui/WakeWord.h"

#include <climits>
#include <ctime>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sarnel {

namespace {

long futex(const std::atomic<std::uint32_t>& Word, int Op, std::uint32_t Value,
           const timespec* Deadline) {
    // std::atomic<std::uint32_t> is a plain 32-bit word, as the futex call needs.
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    return ::syscall(SYS_futex, &Word, Op, Value, Deadline, nullptr, FUTEX_BITSET_MATCH_ANY);
}

} // namespace

void TWakeWord::Bump() {
    // Both sides use sequentially consistent operations: either the sleeper sees the new count
    // before it sleeps, or this sees the sleeper and wakes it.
    FValue.fetch_add(1, std::memory_order_seq_cst);
    if (FSleepers.load(std::memory_order_seq_cst) == 0) return;
    futex(FValue, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

void TWakeWord::Wait(std::uint32_t Seen, TTimePoint Deadline) const {
    timespec At{};
    const timespec* Limit = nullptr;
    if (Deadline != TTimePoint::max()) {
        // steady_clock is CLOCK_MONOTONIC, the clock of an absolute FUTEX_WAIT_BITSET.
        const auto Ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(Deadline.time_since_epoch())
                .count();
        if (Ns <= 0) return;
        At.tv_sec = static_cast<time_t>(Ns / 1000000000);
        At.tv_nsec = static_cast<long>(Ns % 1000000000);
        Limit = &At;
    }
    FSleepers.fetch_add(1, std::memory_order_seq_cst);
    // The kernel compares the word with Seen again before sleeping, so a bump between this
    // load and the sleep makes the call return at once.
    if (FValue.load(std::memory_order_seq_cst) == Seen)
        futex(FValue, FUTEX_WAIT_BITSET_PRIVATE, Seen, Limit);
    FSleepers.fetch_sub(1, std::memory_order_seq_cst);
}

} // namespace sarnel
