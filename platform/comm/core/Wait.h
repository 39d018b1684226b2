// The one blocking wait of this layer, in the system's own terms.
//
// A driver says what a waiting thread should block on for its device as WaitSources; the wait
// blocks on all of them at once, beside the thread's own wake-up signal, and reports back per
// source what became ready. On POSIX a source is a descriptor with the poll events asked for,
// and the wait is ppoll(); on Windows a source is a HANDLE that the system signals, and the
// wait is WaitForMultipleObjects. Each system's file (posix/, win/) implements this header.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace sarnel::win {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

// What a source is waited for, and what the wait reports. A handle on Windows reports the
// events it was added with once it is signalled; a descriptor on POSIX may add kWaitError or
// kWaitHangup to what it was asked for.
enum : unsigned {
    kWaitInput = 1u << 0,
    kWaitOutput = 1u << 1,
    kWaitError = 1u << 2,
    kWaitHangup = 1u << 3,
};

// A descriptor (POSIX) or a HANDLE (Windows), held as an integer wide enough for both.
using NativeWaitable = std::intptr_t;

// On Windows a handle is named once in a wait (WaitForMultipleObjects refuses duplicates), at
// most 63 in all, and is a manual-reset event (an overlapped operation's, a socket's), which
// the wait can look at without taking its state.
struct WaitSource {
    NativeWaitable Native;
    unsigned Events; // kWaitInput and/or kWaitOutput
};

// A thread's own wake-up signal: an eventfd on POSIX, an auto-reset event on Windows.
class WakeSignal {
public:
    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    // Thread-safe.
    void Raise();
    // Called by the owner after the wait reported the signal; takes the raised state back.
    void Clear();
    NativeWaitable Native() const { return FNative; }

private:
    NativeWaitable FNative;
};

// Blocks until the signal is raised, one of the sources is ready, or until (TimePoint::max():
// no limit). Fills reports[i] for sources[i] (reports has the sources' size) and tells whether
// the signal was raised. A return with nothing reported is a timeout or an interruption: the
// caller looks at everything again either way.
bool BlockOn(const WakeSignal& signal, std::span<const WaitSource> sources,
             std::span<unsigned> reports, TimePoint until);

} // namespace sarnel::win
