// The wait on Windows: WaitForMultipleObjects on the thread's own auto-reset event and the
// handles the drivers name (overlapped completions, Winsock events), which the system signals.
#include "platform/comm/core/Wait.h"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <vector>

namespace sarnel::win {

namespace {

HANDLE handleOf(NativeWaitable native) {
    return reinterpret_cast<HANDLE>(native);
}

// Milliseconds until the deadline, rounded up so that the wait does not end before it.
DWORD millisecondsUntil(TimePoint until) {
    if (until == TimePoint::max()) return INFINITE;
    // Compared before subtracting: a deadline long past (TimePoint::min()) would overflow.
    const TimePoint now = Clock::now();
    if (until <= now) return 0;
    const auto left = until - now;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<DWORD>(std::min<long long>(ms, INFINITE - 1));
}

} // namespace

WakeSignal::WakeSignal()
    : FNative(reinterpret_cast<NativeWaitable>(::CreateEventW(nullptr, FALSE, FALSE, nullptr))) {
    if (!FNative)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "CreateEvent");
}

WakeSignal::~WakeSignal() {
    ::CloseHandle(handleOf(FNative));
}

void WakeSignal::Raise() {
    ::SetEvent(handleOf(FNative));
}

void WakeSignal::Clear() {
    // The wait that reported the event reset it (auto-reset).
}

bool BlockOn(const WakeSignal& signal, std::span<const WaitSource> sources,
             std::span<unsigned> reports, TimePoint until) {
    std::fill(reports.begin(), reports.end(), 0u);
    // The system waits for at most MAXIMUM_WAIT_OBJECTS handles, the signal among them; more
    // sources than that are a fault of the caller, reported on every source.
    HANDLE handles[MAXIMUM_WAIT_OBJECTS];
    if (sources.size() + 1 > MAXIMUM_WAIT_OBJECTS) {
        std::fill(reports.begin(), reports.end(), kWaitError);
        return false;
    }
    handles[0] = handleOf(signal.Native());
    for (std::size_t i = 0; i < sources.size(); ++i)
        handles[i + 1] = handleOf(sources[i].Native);
    const DWORD count = static_cast<DWORD>(sources.size() + 1);
    const DWORD r = ::WaitForMultipleObjects(count, handles, FALSE, millisecondsUntil(until));
    if (r < WAIT_OBJECT_0 + count) {
        // The system names only the lowest handle that is set: the sources, which are
        // manual-reset and so stay set when looked at, are each asked, so that a signal raised
        // again and again cannot keep a device's completions from being reported.
        const std::size_t named = r - WAIT_OBJECT_0;
        for (std::size_t i = 0; i < sources.size(); ++i)
            if (i + 1 == named || ::WaitForSingleObject(handles[i + 1], 0) == WAIT_OBJECT_0)
                reports[i] = sources[i].Events;
        return r == WAIT_OBJECT_0;
    }
    if (r == WAIT_FAILED)
        // A handle that is no longer valid: its device finds out on its next look.
        std::fill(reports.begin(), reports.end(), kWaitError);
    return false;
}

} // namespace sarnel::win
