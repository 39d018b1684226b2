/*
 * Sets a thread's priority through a handle opened from its id for the one call, as
 * SetThreadPriority does not take an id.
 */
#include "platform/gui/ThreadSystem.h"

#include <windows.h>

namespace sarnel {

int CurrentThreadId() {
    return static_cast<int>(::GetCurrentThreadId());
}

void ApplyThreadPriority(int ThreadId, TThreadPriority Priority) {
    // Follows the order of TThreadPriority, so both must change together: tpHigher is 4 and gives
    // THREAD_PRIORITY_ABOVE_NORMAL.
    static constexpr int Levels[] = {
        THREAD_PRIORITY_IDLE,    THREAD_PRIORITY_LOWEST,  THREAD_PRIORITY_BELOW_NORMAL,
        THREAD_PRIORITY_NORMAL,  THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
        THREAD_PRIORITY_TIME_CRITICAL};
    const int Level = Priority <= tpTimeCritical ? Levels[Priority] : THREAD_PRIORITY_NORMAL;
    HANDLE Thread =
        ::OpenThread(THREAD_SET_INFORMATION, FALSE, static_cast<DWORD>(ThreadId));
    if (!Thread) return;
    ::SetThreadPriority(Thread, Level);
    ::CloseHandle(Thread);
}

} // namespace sarnel
