// The wake word on Windows: WaitOnAddress, the system's own futex.
#include "platform/gui/WakeWord.h"

#include <windows.h>

namespace sarnel {

void TWakeWord::Bump() {
    // As on POSIX: either the sleeper sees the new count before it sleeps, or this sees the
    // sleeper and wakes it.
    FValue.fetch_add(1, std::memory_order_seq_cst);
    if (FSleepers.load(std::memory_order_seq_cst) == 0) return;
    ::WakeByAddressAll(const_cast<std::atomic<std::uint32_t>*>(&FValue));
}

void TWakeWord::Wait(std::uint32_t Seen, TTimePoint Deadline) const {
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    DWORD Milliseconds = INFINITE;
    if (Deadline != TTimePoint::max()) {
        const auto Left = Deadline - std::chrono::steady_clock::now();
        if (Left <= std::chrono::steady_clock::duration::zero()) return;
        const auto Ms = std::chrono::ceil<std::chrono::milliseconds>(Left).count();
        Milliseconds = static_cast<DWORD>(Ms < INFINITE - 1 ? Ms : INFINITE - 1);
    }
    FSleepers.fetch_add(1, std::memory_order_seq_cst);
    // The system compares the word with Seen again before sleeping.
    if (FValue.load(std::memory_order_seq_cst) == Seen)
        ::WaitOnAddress(const_cast<std::atomic<std::uint32_t>*>(&FValue), &Seen, sizeof Seen,
                        Milliseconds);
    FSleepers.fetch_sub(1, std::memory_order_seq_cst);
}

} // namespace sarnel
